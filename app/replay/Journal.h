#pragma once
// --journal DIR: the performance as it happens, for a replay (Replay.h). Before each frame the
// state the frame is about to use is compared with the last frame's, and only what changed is
// journaled, with the frame's number and time and the camera frame itself: so every source of
// change (keys, panels, OSC, MIDI, presets, clears, modulation, --set) is caught at the one
// point where it takes effect. The writing runs on a thread of its own behind a bounded queue
// of slots allocated at setup; the frame only copies into one.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ofFrameRate.h"
#include "ofPixels.h"
#include "ofRecordFile.h"

class ofApp;

namespace replay {

class Journal {
  public:
    using Clock = std::chrono::steady_clock;

    // --journal before anything is touched: DIR may be missing (its parent must be a writable
    // folder) or a writable folder without a journal in it.
    static bool checkCommandLine(const std::string& folder, std::string* error);

    // Headless, a full queue waits for the writer (nothing is lost); in a window it ends the
    // journal instead of holding up the frame.
    void configure(const std::string& folder, bool headless);
    bool isOn() const { return !folder_.empty(); }
    // When the capture size is known: the slots, and the scratch the frame uses.
    void allocate(int32_t width, int32_t height);

    // The main thread, before each frame: what changed, and the frame, queued.
    void frameStarting(const ofApp& app, const ofPixels& camera, ofFrameRate sourceRate);
    // Between frames: says once, in one line, that the journal ended early.
    void poll();
    // At the end of the run: writes what is queued and closes; false when it ended early.
    bool finish();

  private:
    void open(const ofApp& app, const ofPixels& camera, ofFrameRate sourceRate);
    void end(const std::string& why);

    std::string folder_;
    bool headless_ = false;
    bool opened_ = false;
    bool ended_ = false;
    bool reported_ = false;
    std::string endReason_;
    uint64_t frames_ = 0;
    Clock::time_point firstFrameAt_;
    std::vector<uint32_t> previous_;
    std::vector<uint32_t> current_;
    std::vector<uint8_t> meta_;
    ofRecordFileWriter writer_;
};

} // namespace replay
