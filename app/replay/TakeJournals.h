#pragma once
// With --journal, every F9 take gets a journal of its own beside it ("2026-12-16_21-04-33.mp4"
// and the folder "2026-12-16_21-04-33.journal"): begun at the take's first frame with the field
// that frame reads from the frames before it, so it replays to the take's frames, bit for bit,
// without the performance before it. A take's journal ends with the take and is finished on a
// thread of its own, so the performance never waits for its disk.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Journal.h"

namespace replay {

class TakeJournals {
  public:
    TakeJournals() = default;
    ~TakeJournals();
    TakeJournals(const TakeJournals&) = delete;
    TakeJournals& operator=(const TakeJournals&) = delete;

    // On with --journal in a window (headless runs have no F9 takes).
    void configure(bool on) { on_ = on; }
    bool isOn() const { return on_; }
    // The sound kept, as the run's journal keeps it; the capture size.
    void keepSound(int rate, int channels);
    void setSize(int32_t width, int32_t height);

    // F9 started a take at `takePath`: its journal opens at the take's first frame.
    void start(const std::string& takePath);
    // The take ended: its journal is finished.
    void end();
    bool isRunning() const { return live_ != nullptr; }

    // The main thread, as the run's journal gets them; `time` on the run's clock.
    void frameStarting(const Instrument& app, const ofPixels& camera, ofFrameRate sourceRate, uint64_t time);
    void addSound(const float* samples, size_t frames, int64_t time);
    void soundValues(const uint64_t* values);

    // Between frames: the one line of a journal that ended early; journals finished.
    void poll();
    // At the end of the run: every journal finished; false when one ended early.
    bool finish();

  private:
    struct Ending {
        std::unique_ptr<Journal> journal;
        std::thread thread;
        std::atomic<bool> done{false};
        bool finished = true;
    };

    bool on_ = false;
    int soundRate_ = 0;
    int soundChannels_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::unique_ptr<Journal> live_;
    bool begun_ = false;      // the live one has its first frame
    uint64_t firstTime_ = 0;  // its first frame's time on the run's clock
    std::vector<std::unique_ptr<Ending>> ending_;
    bool failed_ = false;
};

} // namespace replay
