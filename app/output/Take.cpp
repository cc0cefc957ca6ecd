/*
 * Wraps one recorder and shifts the run's clock to the take's own, which starts at zero with its
 * first frame. The first addFrame() opens the file and fixes that zero point; addSound() and
 * seconds() depend on it.
 */
#include "Take.h"

#include <utility>

Take::Take(std::string path, Stamps stamps, bool lossless, Sound sound)
    : path_(std::move(path)), stamps_(stamps), lossless_(lossless), sound_(std::move(sound)) {
    // Headless, nothing may be lost: the run waits for the encoder instead.
    recorder_.setBlocking(lossless);
}

bool Take::addFrame(const ofPixels& picture, Clock::time_point processedAt, uint64_t runTime, ofFrameRate sourceRate,
                    std::string* error) {
    if (!recorder_.isRecording()) {
        // A source without a rate of its own (a variable-rate file) is taken at 60.
        const ofFrameRate rate = sourceRate.isValid() ? sourceRate : ofFrameRate(60);
        ofVideoRecordOptions options;
        options.sound = sound_.format;
        options.repeatable = lossless_;
        if (!recorder_.setup(path_, picture.getWidth(), picture.getHeight(), rate, error, options, sound_.file)) {
            return false;
        }
        // Set only once the recorder has started, so a failed start leaves no zero point behind.
        firstFrameAt_ = processedAt;
        firstRunTime_ = runTime;
    }
    lastFrameAt_ = processedAt;
    if (stamps_ == Stamps::BY_SOURCE_RATE) {
        recorder_.addFrame(picture);
    } else {
        // A take whose first frame comes at 5,000,000,000 ns stamps it 0, and one at 5,016,666,667
        // ns gets 16,666,667.
        recorder_.addFrame(picture, runTime - firstRunTime_);
    }
    return true;
}

void Take::addSound(const float* samples, size_t frames, int64_t runTime) {
    if (!recorder_.isRecording()) return;
    // Negative for sound that began before the take's first frame.
    recorder_.addSound(samples, frames, runTime - static_cast<int64_t>(firstRunTime_));
}

double Take::seconds(Clock::time_point now) const {
    if (!recorder_.isRecording()) return 0;
    return std::chrono::duration<double>(now - firstFrameAt_).count();
}

// The last frame's own duration is not counted: 61 frames at 60 a second give 1.0. Without a frame
// both times are equal and the length is 0.
double Take::length() const { return std::chrono::duration<double>(lastFrameAt_ - firstFrameAt_).count(); }
