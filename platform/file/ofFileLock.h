#pragma once
// A lock file that one process at a time holds (flock), released when the holder ends however
// it ends. The holder's process number is written into it, so a second one can say whose it is.
#include <string>

#include <sys/types.h>

enum class ofFileLockStatus { held, heldByAnother, unavailable };

class ofFileLock {
  public:
    ofFileLock() = default;
    ofFileLock(const ofFileLock&) = delete;
    ofFileLock& operator=(const ofFileLock&) = delete;
    ~ofFileLock();

    // Never waits: held, held by another process (its number in *holder, 0 when unknown), or
    // unavailable (no lock can be made there: the reason in *problem).
    ofFileLockStatus take(const std::string& path, pid_t* holder, std::string* problem);

  private:
    int fd_ = -1;
};
