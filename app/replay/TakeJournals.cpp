/*
 * Gives each take its own journal: start() opens one, the frame, sound and value calls feed it,
 * and end() moves it to a thread that finishes it. Between frames poll() joins the threads that
 * are done; finish() waits for the rest, and both gather failures in failed_. Size and sound must
 * be set before start(), which passes them to the new journal.
 */
#include "TakeJournals.h"

#include "ofLog.h"

namespace replay {

TakeJournals::~TakeJournals() { finish(); }

void TakeJournals::keepSound(int rate, int channels) {
    soundRate_ = rate;
    soundChannels_ = channels;
}

void TakeJournals::setSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
}

void TakeJournals::start(const std::string& takePath) {
    if (!on_) return;
    end();
    const size_t dot = takePath.find_last_of('.');
    const size_t slash = takePath.find_last_of('/');
    // A dot counts only after the last slash: "a.b/take.mp4" loses ".mp4", while "a.b/take" keeps
    // its whole name.
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? takePath.substr(0, dot) : takePath;
    live_ = std::make_unique<Journal>();
    live_->configure(stem + ".journal", false);
    live_->startMidway();
    if (soundRate_ > 0) live_->keepSound(soundRate_, soundChannels_);
    live_->allocate(width_, height_);
    begun_ = false;
    ofLogNotice() << "journaling the take to " << stem << ".journal";
}

void TakeJournals::end() {
    if (!live_) return;
    auto ending = std::make_unique<Ending>();
    ending->journal = std::move(live_);
    Ending* raw = ending.get();
    // The thread holds the Ending's own address, which stays put when ending_ grows or erases.
    ending->thread = std::thread([raw] {
        raw->finished = raw->journal->finish();
        // Set last, so that whoever sees done also sees the result in finished.
        raw->done = true;
    });
    ending_.push_back(std::move(ending));
}

void TakeJournals::frameStarting(const Instrument& app, const ofPixels& camera, ofFrameRate sourceRate, uint64_t time) {
    if (!live_) return;
    if (!begun_) {
        begun_ = true;
        firstTime_ = time;
    }
    live_->frameStarting(app, camera, sourceRate, static_cast<int64_t>(time - firstTime_));
}

void TakeJournals::addSound(const float* samples, size_t frames, int64_t time) {
    // Sound before the first frame is dropped, as there is no zero time yet. The signed
    // subtraction lets later calls carry earlier times: 4800 against a first frame at 5000 gives
    // -200.
    if (live_ && begun_) live_->addSound(samples, frames, time - static_cast<int64_t>(firstTime_));
}

void TakeJournals::soundValues(const uint64_t* values) {
    if (live_) live_->soundValues(values);
}

void TakeJournals::poll() {
    if (live_) live_->poll();
    for (size_t i = 0; i < ending_.size();) {
        if (!ending_[i]->done) {
            ++i;
            continue;
        }
        ending_[i]->thread.join();
        if (!ending_[i]->finished) failed_ = true;
        ending_.erase(ending_.begin() + static_cast<long>(i));
    }
}

bool TakeJournals::finish() {
    end();
    for (auto& ending : ending_) {
        ending->thread.join();
        if (!ending->finished) failed_ = true;
    }
    ending_.clear();
    return !failed_;
}

} // namespace replay
