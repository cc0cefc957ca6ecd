#pragma once
// Writing a file so that a crash, a signal or a full disk never leaves it half-written: the
// bytes go to a temporary file beside it, which is synced and renamed over the old one. This
// is the one way settings, presets, maps and recordings replace a file.
#include <string>

#include <sys/types.h>

// The file a path finally names: symbolic links followed, relative ones from their folder.
std::string ofFollowLinks(std::string path);

// A new version of one file on its way in. The temporary file has a name of its own
// ("NAME.unfinished-XXXXXX.EXT", the extension kept so a kept one still opens as what it is),
// created exclusively: an existing file, link or pipe under that name is never opened, so two
// writers never share one and nothing ever waits on a path.
class ofFileReplacement {
  public:
    ofFileReplacement() = default;
    ofFileReplacement(const ofFileReplacement&) = delete;
    ofFileReplacement& operator=(const ofFileReplacement&) = delete;
    // An unfinished temporary file is removed.
    ~ofFileReplacement();

    // Opens the temporary file beside the target of `path` (a link is followed and its target
    // replaced). It gets the old file's mode (and owner, where that is allowed), or
    // `newFileMode` less the umask when there was none. False with the reason in *problem.
    bool create(const std::string& path, mode_t newFileMode, std::string* problem);

    int descriptor() const { return fd_; }
    // The descriptor for a writer that closes it itself; commit then syncs by name.
    int takeDescriptor();
    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }
    bool targetExisted() const { return existed_; }

    // Writes all of `bytes` to the descriptor; false with errno set on a failure.
    bool write(const std::string& bytes);
    // Synced and renamed over the target, then the folder synced. On a failure the temporary
    // file is still this object's (removed with it unless kept) and the old file is as it was.
    bool commit(std::string* problem);
    // Leaves the temporary file on the disk and returns its name (a recording cut short).
    std::string keep();

  private:
    void closeDescriptor();

    std::string target_;
    std::string temporary_;
    bool existed_ = false;
    int fd_ = -1;
};

// The whole of `bytes` as the new content of `path`. False with the reason in *problem; the
// old file (if any) is then as it was.
bool ofReplaceFile(const std::string& path, const std::string& bytes, std::string* problem);
