#pragma once
// The recordings of one run, together: `--record PATH` for the whole run, and the takes F9
// starts and stops in a window, each a new .mp4 in the record folder. Everything here runs on
// the main thread, between frames; the writing happens on each recorder's own thread.
#include <memory>
#include <string>
#include <vector>

#include "RunOptions.h"
#include "Take.h"

class Takes {
  public:
    using Clock = Take::Clock;

    Takes() = default;
    ~Takes();
    Takes(const Takes&) = delete;
    Takes& operator=(const Takes&) = delete;

    void configure(const RunOptions& options);
    // Once the run has started (source open, settings applied): the indicator in a window.
    void start();
    // Every processed picture, as the frame left it: before anything is drawn over it.
    // `runTime`: ns since the run's first frame (a window stamps its takes by it).
    void addFrame(const ofPixels& picture, ofFrameRate sourceRate, uint64_t runTime);
    // The sound input's samples (interleaved, at soundFormat()), from `runTime` ns after the
    // run's first frame, for the takes that carry sound and do not decode it themselves.
    void addSound(const float* samples, size_t frames, int64_t runTime);
    // The sound the takes carry: a rate of 0 when the run has none.
    const ofVideoRecordSound& soundFormat() const { return sound_.format; }
    // A headless replay: its frames stamped by the performance's own times, `format` the
    // journal's sound (a rate of 0: none).
    void replayTimes(const ofVideoRecordSound& format);
    // F9: starts a take in the record folder, or ends the one running.
    void toggle();
    // Between frames: ends takes whose writer failed and reports those that finished. The
    // status the run must end with, 0 to go on.
    int poll();
    // At the end of the run: finishes every take (each a bounded wait); false when one failed.
    bool finish();

    bool isTakeRunning() const { return live_ != nullptr; }
    // The F9 take running: its file; empty when none.
    std::string livePath() const { return live_ ? live_->path() : std::string(); }
    // A take or the --record file is being written.
    bool isRecording() const { return (live_ && !live_->hasFailed()) || (run_ && !run_->hasFailed()); }

  private:
    void endTake(std::unique_ptr<Take>& take);
    void report(Take& take, bool finished);
    void drawIndicator() const;
    std::string newTakePath(std::string* error) const;

    std::string recordPath_;
    std::string recordFolder_;
    bool headless_ = false;
    bool stampByTime_ = false; // headless, by the times given (a replay)
    Take::Sound sound_;
    std::unique_ptr<Take> run_;  // --record
    std::unique_ptr<Take> live_; // the F9 take running
    std::vector<std::unique_ptr<Take>> ending_;
    int overlay_ = -1;
    int status_ = 0;
    bool failed_ = false;
};
