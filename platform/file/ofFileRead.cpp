/*
 * Reads a whole regular file into memory under a size limit and turns each refusal into a status
 * with a message. ofReadSmallFile opens the path first and then asks fstat about that same
 * descriptor, so the kind and size it judges belong to the file it reads. The result starts as ok,
 * and the local fail is what changes that, dropping bytes already read so that a refused file
 * never returns part of its content.
 */
#include "ofFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

} // namespace

std::string ofMegabytes(unsigned long long bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

ofFileRead ofReadSmallFile(const std::string& path, unsigned long long limit, const std::string& what) {
    ofFileRead read;
    const auto fail = [&](ofFileReadStatus status, std::string problem) {
        read.status = status;
        read.problem = std::move(problem);
        read.bytes.clear();
    };
    // Without blocking: a pipe with no writer is refused instead of hanging the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message strings may change errno.
        const int error = errno;
        if (error == ENOENT) fail(ofFileReadStatus::missing, "there is no file " + path);
        else fail(ofFileReadStatus::unreadable, systemError("could not open " + path, error));
        return read;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(ofFileReadStatus::unreadable, systemError("could not read " + path, errno));
    } else if (!S_ISREG(info.st_mode)) {
        fail(ofFileReadStatus::notAFile, path + " is " + kindOf(info.st_mode) + ", not a file");
    } else {
        // Read to one byte past the limit: a file that grows meanwhile is caught too.
        while (read.bytes.size() <= limit && static_cast<unsigned long long>(info.st_size) <= limit) {
            char block[65536];
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(ofFileReadStatus::unreadable, systemError("could not read " + path, errno));
            if (n <= 0) break;
            read.bytes.append(block, static_cast<size_t>(n));
        }
        // The larger of the two sizes covers both ways of being too large. With a limit of 100, a
        // file of 500 bytes skips the loop and is reported by its st_size; one that grew from 80
        // to 150 while being read is reported by the bytes read.
        const unsigned long long size =
            std::max<unsigned long long>(read.bytes.size(), static_cast<unsigned long long>(info.st_size));
        if (read.status == ofFileReadStatus::ok && size > limit)
            fail(ofFileReadStatus::tooLarge, path + " holds " + ofMegabytes(size) + ", more than " + what +
                                                 " may (" + ofMegabytes(limit) + ")");
    }
    ::close(fd);
    return read;
}
