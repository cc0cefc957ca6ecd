#include "ofFileReplace.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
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

// Six letters or digits; getrandom never waits once the system is up, the clock stands in if
// it cannot answer at once.
std::string uniqueSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned long long mix = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        mix ^= static_cast<unsigned long long>(::getpid()) << 32;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += letters[b % (sizeof letters - 1)];
    return suffix;
}

// NAME.unfinished-XXXXXX.EXT beside the target.
std::string temporaryName(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    return folder + stem + ".unfinished-" + uniqueSuffix() + extension;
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

ofFileReplacement::~ofFileReplacement() {
    closeDescriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ofFileReplacement::create(const std::string& path, mode_t newFileMode, std::string* problem) {
    // Renaming over a link would turn it into a plain file and leave its target stale.
    target_ = ofFollowLinks(path);
    struct stat old {};
    existed_ = ::stat(target_.c_str(), &old) == 0;
    const bool keepMode = existed_ && S_ISREG(old.st_mode);
    int error = 0;
    // A name taken (by a crash's leftover, another writer, a pipe someone put there) is
    // passed over, never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     keepMode ? 0600 : newFileMode);
        if (fd_ >= 0) {
            temporary_ = name;
            break;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    if (fd_ < 0) {
        *problem = systemError("could not create a temporary file beside " + target_, error);
        return false;
    }
    if (keepMode) {
        // Not being allowed to give the file to its owner is no reason to fail the write.
        const bool ownerKept = ::fchown(fd_, old.st_uid, old.st_gid) == 0;
        static_cast<void>(ownerKept);
        ::fchmod(fd_, old.st_mode & 07777);
    }
    return true;
}

int ofFileReplacement::takeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void ofFileReplacement::closeDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ofFileReplacement::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ofFileReplacement::commit(std::string* problem) {
    if (temporary_.empty()) {
        *problem = "nothing was written";
        return false;
    }
    int fd = fd_;
    fd_ = -1;
    // A writer that closed its own descriptor: the file is synced through a new one.
    if (fd < 0) fd = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int syncError = errno;
    const bool closed = fd >= 0 && ::close(fd) == 0;
    if (!synced || !closed) {
        *problem = systemError("could not write " + temporary_, synced ? errno : syncError);
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        *problem = systemError("could not replace " + target_, errno);
        return false;
    }
    temporary_.clear();
    // Makes the rename itself durable; the file is complete whatever happens here.
    const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::string ofFileReplacement::keep() {
    closeDescriptor();
    std::string kept;
    kept.swap(temporary_);
    return kept;
}

bool ofReplaceFile(const std::string& path, const std::string& bytes, std::string* problem) {
    ofFileReplacement file;
    if (!file.create(path, 0644, problem)) return false;
    if (!file.write(bytes)) {
        *problem = systemError("could not write " + file.temporary(), errno);
        return false;
    }
    return file.commit(problem);
}
