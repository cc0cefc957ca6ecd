/*
 * Decides whether a path can take a new listening socket by checking its length, then its folder,
 * then what already stands there. A socket found there is tried with a real connection, and it is
 * unlinked only when that connection fails.
 */
#include "ofSharedMemorySocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Whether a program accepts connections on the socket now.
bool someoneListens(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed struct and the size minus one keep the name terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

std::string ofPrepareSharedMemorySocket(const std::string& path) {
    // The comparison leaves room for the terminating zero: with Linux's 108-byte sun_path, 107
    // characters pass and 108 do not.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return "the path is too long for a socket (at most " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
               " characters)";
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
    if (error || !std::filesystem::is_directory(folder, error)) return "its folder is missing";
    struct stat info {};
    // lstat does not follow a symbolic link, so a link is left alone even when it points to a
    // socket.
    if (lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    }
    if (!S_ISSOCK(info.st_mode)) return "something other than a socket is there already; it is left as it is";
    if (someoneListens(path)) return "another program serves a socket there already";
    if (unlink(path.c_str()) != 0) return std::string("an old socket there cannot be removed: ") + std::strerror(errno);
    return {};
}
