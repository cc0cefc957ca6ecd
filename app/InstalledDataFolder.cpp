/*
 * Matches the executable's path against the build's install folders and, on a match, picks a
 * per-user data folder from the environment. The result of runningExecutable can go straight into
 * installedDataFolder: the empty string of a failed read gives the same empty answer as a program
 * not installed. No folder is created here.
 */
#include "InstalledDataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The prefix the executable was installed under, or empty.
fs::path installPrefix(const fs::path& executable) {
    const fs::path bindir = KELVANE_INSTALL_BINDIR;
    // With BINDIR "lib/x/bin", /opt/lib/x/bin/app is stripped of bin, x and lib, leaving /opt.
    fs::path folder = executable.parent_path();
    // Walk BINDIR's parts back from the executable's folder ("bin", or "lib/x/bin").
    for (auto part = bindir.end(); part != bindir.begin();) {
        --part;
        // A trailing slash in BINDIR yields an empty last part, which would match no folder name.
        if (part->empty()) continue;
        if (folder.filename() != *part) return {};
        folder = folder.parent_path();
    }
    std::error_code error;
    // The error_code overload makes a failed lookup count as not installed instead of throwing.
    return fs::is_directory(folder / KELVANE_INSTALL_DATADIR / "kelvane", error) ? folder : fs::path();
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
}

} // namespace

std::string installedDataFolder(const std::string& executable) {
    if (executable.empty() || installPrefix(executable).empty()) return {};
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const fs::path base = dataHome && *dataHome == '/' ? fs::path(dataHome) : fs::path(homeFolder()) / ".local/share";
    return (base / "kelvane").lexically_normal().string();
}

std::string runningExecutable() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.string();
}
