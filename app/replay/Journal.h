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

class Instrument;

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
    // A journal begun mid-performance (an F9 take's): its start holds the field the first
    // frame reads from the frames before it, so it replays without them. Before allocate.
    void startMidway() { midway_ = true; }
    bool isOn() const { return !folder_.empty(); }
    // When the capture size is known: the slots, and the scratch the frame uses.
    void allocate(int32_t width, int32_t height);

    // Before the first frame: the sound input's format, when there is one (interleaved floats),
    // so the journal keeps the sound as it came, and the analysis's values each frame read.
    void keepSound(int rate, int channels);
    // The main thread, between frames: sound from `time` ns after the first frame, for the
    // next frame's record (at most maxSoundFrames a frame, what the input keeps; more is dropped).
    void addSound(const float* samples, size_t frames, int64_t time);
    // The analysis's values the coming frame reads (soundValueWords, doubles by their bits).
    void soundValues(const uint64_t* values);

    // The main thread, before each frame: what changed, and the frame, queued. `time`: ns
    // since the first frame (the run's clock: headless, the source's frame period times the
    // frames done; in a window, the steady clock).
    void frameStarting(const Instrument& app, const ofPixels& camera, ofFrameRate sourceRate, int64_t time);
    // Between frames: says once, in one line, that the journal ended early.
    void poll();
    // At the end of the run: writes what is queued and closes; false when it ended early.
    bool finish();

  private:
    void open(const Instrument& app, const ofPixels& camera, ofFrameRate sourceRate);
    void end(const std::string& why);

    std::string folder_;
    bool headless_ = false;
    bool midway_ = false;
    std::vector<uint8_t> plane_; // a start part, when midway
    bool opened_ = false;
    bool ended_ = false;
    bool reported_ = false;
    std::string endReason_;
    uint64_t frames_ = 0;
    int soundRate_ = 0;
    int soundChannels_ = 0;
    std::vector<float> sound_; // the coming frame's sound, room for maxSoundFrames
    size_t soundFrames_ = 0;
    int64_t soundTime_ = 0;
    std::vector<uint64_t> values_;
    std::vector<uint64_t> lastValues_;
    bool valuesGiven_ = false;
    std::vector<uint32_t> previous_;
    std::vector<uint32_t> current_;
    std::vector<uint8_t> meta_;
    ofRecordFileWriter writer_;
};

} // namespace replay
