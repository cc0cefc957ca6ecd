#include "ofDataPath.h"

#include <filesystem>
#include <system_error>

namespace {

std::string& chosenFolder() {
    static std::string folder;
    return folder;
}

} // namespace

void ofSetDataPathRoot(const std::string& folder) { chosenFolder() = folder; }

std::string ofDataFolder() {
    if (!chosenFolder().empty()) return chosenFolder();
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without /proc the working folder is the best guess left.
    const std::filesystem::path beside =
        error ? std::filesystem::current_path(error) : executable.parent_path();
    return (beside / "data").string();
}

std::string ofToDataPath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return (std::filesystem::path(ofDataFolder()) / path).string();
}
