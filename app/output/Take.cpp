#include "Take.h"

#include <utility>

Take::Take(std::string path, Stamps stamps) : path_(std::move(path)), stamps_(stamps) {
    // Headless, nothing may be lost: the run waits for the encoder instead.
    recorder_.setBlocking(stamps == Stamps::BY_SOURCE_RATE);
}

bool Take::addFrame(const ofPixels& picture, Clock::time_point processedAt, ofFrameRate sourceRate,
                    std::string* error) {
    if (!recorder_.isRecording()) {
        // A source without a rate of its own (a variable-rate file) is taken at 60.
        const ofFrameRate rate = sourceRate.isValid() ? sourceRate : ofFrameRate(60);
        if (!recorder_.setup(path_, picture.getWidth(), picture.getHeight(), rate, error)) return false;
        firstFrameAt_ = processedAt;
    }
    lastFrameAt_ = processedAt;
    if (stamps_ == Stamps::BY_SOURCE_RATE) {
        recorder_.addFrame(picture);
    } else {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(processedAt - firstFrameAt_);
        recorder_.addFrame(picture, static_cast<uint64_t>(since.count()));
    }
    return true;
}

double Take::seconds(Clock::time_point now) const {
    if (!recorder_.isRecording()) return 0;
    return std::chrono::duration<double>(now - firstFrameAt_).count();
}

double Take::length() const { return std::chrono::duration<double>(lastFrameAt_ - firstFrameAt_).count(); }
