#pragma once
// One recording of the performance, from its first frame to its end: the recorder it writes
// through and the clock its frames are stamped by.
#include <chrono>
#include <string>

#include "ofMain.h"

class Take {
  public:
    using Clock = std::chrono::steady_clock;

    // How frames are stamped: by the moment each was processed (a window: the take lasts as
    // long as the performance), or one source frame apart (headless: as fast as it goes, the
    // video keeps the source's own rate).
    enum class Stamps { BY_TIME, BY_SOURCE_RATE };

    // The sound a take carries, in the forms that carry sound.
    struct Sound {
        ofVideoRecordSound format; // a rate of 0: pictures only
        std::string file;          // decoded beside the frames (a headless render); else addSound
    };

    // `lossless` (headless): the run waits for the encoder instead of dropping frames, and the
    // file holds nothing but its frames and sound, so a render repeats byte for byte.
    Take(std::string path, Stamps stamps, bool lossless, Sound sound = {});
    Take(const Take&) = delete;
    Take& operator=(const Take&) = delete;

    const std::string& path() const { return path_; }

    // Opens the file at the first frame, when the picture's size and the source's rate are
    // known; false with the reason in *error when it cannot start.
    // `runTime`: ns since the run's first frame, the clock BY_TIME stamps by.
    bool addFrame(const ofPixels& picture, Clock::time_point processedAt, uint64_t runTime, ofFrameRate sourceRate,
                  std::string* error);
    // Sound starting `runTime` ns after the run's first frame (negative: before it); dropped
    // before the take's first frame and by a take without sound.
    void addSound(const float* samples, size_t frames, int64_t runTime);
    bool hasSound() const { return recorder_.hasSound(); }

    bool isOpen() const { return recorder_.isRecording(); }
    bool hasFailed() const { return recorder_.hasFailed(); }
    // Since the first frame; 0 before it.
    double seconds(Clock::time_point now) const;
    // From the first frame to the last.
    double length() const;

    // Asks the writer to finish and returns at once; isFinished() tells when it is done.
    void end() { recorder_.requestClose(); }
    bool isFinished() const { return recorder_.isFinished(); }
    // Waits (bounded) for the end of the file; false when it failed.
    bool close() { return recorder_.close(); }

    long framesWritten() const { return recorder_.framesWritten(); }
    long framesDropped() const { return recorder_.framesDropped(); }

  private:
    std::string path_;
    Stamps stamps_;
    bool lossless_;
    Sound sound_;
    uint64_t firstRunTime_ = 0;
    Clock::time_point firstFrameAt_;
    Clock::time_point lastFrameAt_;
    ofVideoRecorder recorder_;
};
