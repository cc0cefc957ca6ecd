#include "ofFileReplace.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// A loop ends after as many links as the kernel follows; the write then fails on it.
std::string ofFollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return path;
        const std::string next(target, static_cast<size_t>(n));
        path = next[0] == '/' ? next : folderOf(path) + "/" + next;
    }
    return path;
}

bool ofReplaceFile(const std::string& linkOrFile, const std::string& bytes, std::string* problem) {
    // Renaming over a link would turn it into a plain file and leave its target stale.
    const std::string path = ofFollowLinks(linkOrFile);
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    // A fixed name: a temporary left by a crash is simply written over next time.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0) {
        *problem = systemError("could not create " + temporary, errno);
        return false;
    }
    if (existed) {
        // Not being allowed to give the file to its owner is no reason to fail the write.
        const bool ownerKept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        static_cast<void>(ownerKept);
        ::fchmod(fd, old.st_mode & 07777);
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *problem = systemError("could not write " + temporary, written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        *problem = systemError("could not replace " + path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // Makes the rename itself durable; the file is complete whatever happens here.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
