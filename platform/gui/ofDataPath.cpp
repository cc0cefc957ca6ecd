/*
 * Works out folder and file paths without creating or checking what they name. Data paths are
 * resolved anew on each call, first from one process-wide chosen folder and otherwise from the
 * executable's place, so a newly chosen root affects later lookups but not paths already handed
 * out. The videos folder ignores that choice and comes from the environment and the desktop's
 * user-dirs.dirs.
 */
#include "ofDataPath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Built on first use, so code running during static initialisation can call it too.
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

namespace {

// "$HOME/Videos" as user-dirs.dirs writes it: quoted, $HOME expanded, nothing else.
std::string userDirValue(const std::string& line, const std::string& home) {
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    // Fails on a lone quote as well, where both searches find the same position.
    if (open == std::string::npos || close <= open) return {};
    std::string value = line.substr(open + 1, close - open - 1);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // An empty result tells the caller to keep looking.
    return value.empty() || value.front() != '/' ? std::string() : value;
}

} // namespace

std::string ofUserVideosFolder() {
    const char* homeVariable = std::getenv("HOME");
    const std::string home = homeVariable && *homeVariable ? homeVariable : "/tmp";
    const char* configVariable = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configVariable && *configVariable == '/' ? configVariable : home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    // A file that cannot be opened ends the loop at once, leaving the default below. The first
    // usable value wins.
    while (std::getline(dirs, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 15, "XDG_VIDEOS_DIR=") != 0) continue;
        const std::string value = userDirValue(line.substr(start + 15), home);
        if (!value.empty()) return value;
    }
    return home + "/Videos";
}
