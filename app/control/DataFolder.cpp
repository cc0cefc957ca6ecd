#include "DataFolder.h"

#include <filesystem>
#include <system_error>

#include "ofLog.h"

namespace control {

namespace fs = std::filesystem;

bool checkDataFolder(const std::string& folder, std::string* error) {
    std::error_code ignored;
    // The nearest part of the path that exists must be a folder: below a file nothing can be made.
    for (fs::path at = fs::absolute(folder, ignored).lexically_normal(); !at.empty(); at = at.parent_path()) {
        const fs::file_status status = fs::status(at, ignored);
        if (status.type() == fs::file_type::not_found) {
            if (at == at.parent_path()) break;
            continue;
        }
        if (status.type() == fs::file_type::directory) return true;
        *error = "--data \"" + folder + "\": " + at.string() + " is not a folder";
        return false;
    }
    return true;
}

void DataFolder::hold(const std::string& folder, bool toWrite) {
    if (tried_) return;
    std::error_code ignored; // a folder that cannot be made shows in the writes' own messages
    if (!toWrite && !fs::is_directory(folder, ignored)) return;
    tried_ = true;
    fs::create_directories(folder, ignored);
    pid_t holder = 0;
    std::string problem;
    // A folder where no lock can be made (read-only, a file system without locks) is written
    // as before; only a folder another instance holds is kept read-only.
    if (lock_.take((fs::path(folder) / ".kelvane.lock").string(), &holder, &problem) !=
        ofFileLockStatus::heldByAnother)
        return;
    readOnlyReason_ = "the data folder " + folder + " is in use by another Kelvane" +
                      (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
    ofLogWarning() << readOnlyReason_ << "; this one keeps its presets and MIDI map read-only";
}

} // namespace control
