/*
 * Keeps an exclusive flock for as long as the object holds its descriptor, and leaves the process
 * number in the file so that a refused process can name the holder. A descriptor reaches fd_ only
 * once its lock is held, so a failed take leaves an earlier lock in place.
 */
#include "ofFileLock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ofNumberText.h"

ofFileLock::~ofFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

ofFileLockStatus ofFileLock::take(const std::string& path, pid_t* holder, std::string* problem) {
    *holder = 0;
    // A pipe or a link in the lock file's place is never opened or followed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        *problem = "could not open " + path + ": " + std::strerror(errno);
        return ofFileLockStatus::unavailable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *problem = path + " is not a file";
        return ofFileLockStatus::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because pread and close may overwrite errno.
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            const std::string_view number(text, n > 0 ? static_cast<size_t>(n) : 0);
            int pid = 0;
            // "4711\n" gives 4711; when no number can be read, as from an empty file, *holder
            // stays 0.
            if (ofParseNumber(number.substr(0, number.find('\n')), 1, std::numeric_limits<int>::max(), &pid))
                *holder = static_cast<pid_t>(pid);
        }
        ::close(fd);
        if (error == EWOULDBLOCK) return ofFileLockStatus::heldByAnother;
        *problem = "could not lock " + path + ": " + std::strerror(error);
        return ofFileLockStatus::unavailable;
    }
    // Written only under the lock, so a refused process never erases the holder's number.
    // Truncating first keeps digits of a longer old number from trailing a shorter one.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The number is a courtesy for the message; the lock holds without it.
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        static_cast<void>(written);
    }
    // Closing the earlier descriptor releases its lock, only now that the new one is held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return ofFileLockStatus::held;
}
