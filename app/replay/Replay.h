#pragma once
// --replay DIR: a journal (Journal.h) played instead of a source. The whole journal is checked
// before anything starts, so a damaged one is refused with one line and nothing is written;
// one cut short (a crash, a kill, a power cut) plays up to its last whole frame. The frames
// are read and decompressed on a thread of their own, a few ahead; before each frame the
// changes journaled with it are applied, so every frame is computed from the same camera frame
// and the same state as it was live, and comes out the same, bit for bit.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JournalFormat.h"
#include "ofFrameRate.h"
#include "ofPixels.h"

class Instrument;

namespace replay {

class Replay {
  public:
    using Clock = std::chrono::steady_clock;

    Replay() = default;
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // Checks the journal in `folder` (or the journal file it names) whole. False with one
    // line in *error when it cannot be played; a size given on the command line (sizeGiven)
    // must be the journal's. A cut journal is said once in the log.
    bool open(const std::string& folder, bool sizeGiven, int32_t width, int32_t height, std::string* error);
    bool isOn() const { return frames_ > 0 && !takenOver_; }
    int32_t width() const { return header_.width; }
    int32_t height() const { return header_.height; }
    ofFrameRate sourceRate() const;
    // The sound the journal keeps: rate 0 when none (interleaved 32-bit floats).
    int soundRate() const { return header_.soundRate; }
    int soundChannels() const { return header_.soundChannels; }

    // Headless every frame as soon as it is read; in a window each at its own time.
    void start(bool paced);
    // The next frame, if its time has come: its changes applied to the app, then processed.
    bool playFrame(Instrument& app);
    // The frame playFrame played last: its time since the first frame, the sound journaled
    // with it (sample frames from soundTime), the analysis's values it read (null when they
    // did not change; soundValueWords doubles by their bits).
    int64_t frameTime() const { return frameTime_; }
    const float* sound() const { return sound_.data(); }
    size_t soundFrames() const { return soundFrames_; }
    int64_t soundTime() const { return soundTime_; }
    const uint64_t* values() const { return valuesChanged_ ? values_.data() : nullptr; }
    // Every whole frame has been played.
    bool isOver() const { return played_ >= frames_; }

    // In a window: Space stops the frames where they are and starts them again; the time a
    // pause took is left out of the journal's times.
    void togglePause();
    bool isPaused() const { return paused_; }
    // Ends the replay at the frame reached, with one line: from there the performer plays live.
    void takeOver();
    // The state as the replay left it after an update, and whether it changed since: only the
    // performer's panels change it between updates, and such an edit takes over, as a key does.
    void noteState(const Instrument& app);
    bool stateEdited(const Instrument& app);

  private:
    struct Slot {
        std::vector<uint8_t> meta;
        std::vector<uint8_t> data;
        bool ready = false;
    };
    void read();
    bool readStart(std::string* problem);

    std::string path_;
    JournalHeader header_;
    uint64_t frames_ = 0; // whole frames in the journal
    uint64_t played_ = 0;
    bool paced_ = false;
    bool paused_ = false;
    bool takenOver_ = false;
    Clock::time_point pausedAt_;
    Clock::time_point startedAt_;
    ofPixels camera_;
    std::vector<uint32_t> words_;
    uint32_t startParts_ = 0;             // a journal begun mid-performance: startParts
    std::vector<uint8_t> startPlanes_;    // their planes, one after the other
    std::vector<uint64_t> values_;
    std::vector<uint32_t> leftState_; // as noteState saw it
    std::vector<uint32_t> nowState_;
    bool stateNoted_ = false;
    bool valuesChanged_ = false;
    int64_t frameTime_ = 0;
    std::vector<float> sound_;
    size_t soundFrames_ = 0;
    int64_t soundTime_ = 0;
    size_t soundFrameBytes_ = 0; // bytes of one sample frame of the journal's sound

    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread reader_;
    bool stopping_ = false;
    bool readFailed_ = false;
};

} // namespace replay
