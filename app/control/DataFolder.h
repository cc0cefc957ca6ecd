#pragma once
// The data folder presets and the MIDI map are kept in, held by one instance at a time: a
// second instance on the same folder keeps them read-only (recalls work, stores and learned
// bindings are not written), so two never write over each other's files.
#include <string>

#include "ofFileLock.h"

namespace control {

// For --data: false with one line when the path names something that is no folder (or lies
// below such a thing). A folder that does not exist yet is fine: it is made when needed.
bool checkDataFolder(const std::string& folder, std::string* error);

class DataFolder {
  public:
    // Takes the folder for this run, once; a folder held by another instance is said in one
    // line. A folder that does not exist yet is made only when `toWrite`: a run that only reads
    // leaves no trace where there was nothing.
    void hold(const std::string& folder, bool toWrite);
    bool writable() const { return readOnlyReason_.empty(); }
    // Why this run may not write there ("" when it may).
    const std::string& readOnlyReason() const { return readOnlyReason_; }

  private:
    ofFileLock lock_;
    bool tried_ = false;
    std::string readOnlyReason_;
};

} // namespace control
