/*
 * Runs up to two recordings side by side, run_ for the whole run and live_ for the one toggle()
 * starts, and feeds both the same frames and sound. A take that ends moves to ending_, where
 * poll() looks each time for finished files and reports them without holding up a frame. finish()
 * ends and waits for whatever is left. configure() comes first, then replayTimes() for a replay,
 * then start(), which copies their settings into the take.
 */
#include "Takes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "ofDataPath.h"
#include "ofVideoFrameWriter.h"
#include "ofxGui.h"

namespace {

constexpr int kIndicatorColour = 0xE02020;
constexpr float kIndicatorMargin = 10.0f;

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

} // namespace

Takes::~Takes() { finish(); }

void Takes::configure(const RunOptions& options) {
    recordPath_ = options.recordPath;
    recordFolder_ = options.recordFolder.empty() ? ofUserVideosFolder() + "/Kelvane" : options.recordFolder;
    headless_ = options.headless;
    if (options.audio) {
        sound_.format = {48000, 2};
        // Headless, a file's sound goes into the render decoded beside the frames, as far as
        // they go: the same command line, the same bytes.
        const ofSoundSource source = soundSourceOf(options);
        if (options.headless && source.kind == ofSoundSource::Kind::FILE) sound_.file = source.path;
    }
}

void Takes::replayTimes(const ofVideoRecordSound& format) {
    stampByTime_ = true;
    // Replaces the whole sound, so a file chosen by configure() is dropped and the samples come
    // through addSound().
    sound_ = Take::Sound{format, {}};
}

void Takes::start() {
    if (!recordPath_.empty()) {
        const Take::Stamps stamps =
            headless_ && !stampByTime_ ? Take::Stamps::BY_SOURCE_RATE : Take::Stamps::BY_TIME;
        // Passing headless_ as the lossless flag makes a replay wait for the encoder too, though
        // its frames are stamped by time.
        run_ = std::make_unique<Take>(recordPath_, stamps, headless_, sound_);
    }
    // An overlay_ below 0 means none is registered, so a second start() adds no second indicator.
    // The callback holds this object, and finish() has to remove it before the object goes.
    if (!headless_ && overlay_ < 0) overlay_ = ofAddOverlay([this] { drawIndicator(); });
}

void Takes::addFrame(const ofPixels& picture, ofFrameRate sourceRate, uint64_t runTime) {
    // Read once, so both takes give this picture the same time.
    const Clock::time_point now = Clock::now();
    std::string error;
    // False means the file could not be started. The take is then dropped here without passing
    // through ending_, and poll() returns the status set below. A writer that failed later is
    // skipped here and left to poll().
    if (run_ && !run_->hasFailed() && !run_->addFrame(picture, now, runTime, sourceRate, &error)) {
        ofLogError() << "--record: " << error;
        run_.reset();
        status_ = 2; // as a path refused at the start
    }
    if (live_ && !live_->hasFailed() && !live_->addFrame(picture, now, runTime, sourceRate, &error)) {
        ofLogError() << "F9: " << error << "; no take";
        live_.reset();
    }
}

void Takes::addSound(const float* samples, size_t frames, int64_t runTime) {
    if (run_ && !run_->hasFailed()) run_->addSound(samples, frames, runTime);
    if (live_ && !live_->hasFailed()) live_->addSound(samples, frames, runTime);
}

void Takes::toggle() {
    if (live_) {
        // The take goes on being written in ending_ while live_ is free, so the next press can
        // start another at once.
        endTake(live_);
        return;
    }
    std::string error;
    const std::string path = newTakePath(&error);
    if (path.empty()) {
        ofLogError() << "F9: " << error << "; no take";
        return;
    }
    // The sound's file stays empty: this take gets its samples from addSound(). Nothing is opened
    // until the next addFrame().
    live_ = std::make_unique<Take>(path, Take::Stamps::BY_TIME, false, Take::Sound{sound_.format, {}});
    ofLogNotice() << "recording a take to " << path;
}

// Named by the local date and time it starts; two in one second get a number.
std::string Takes::newTakePath(std::string* error) const {
    std::error_code made;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(recordFolder_, made);
    if (made) {
        *error = "cannot create the folder " + recordFolder_ + ": " + made.message();
        return {};
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    std::string path = recordFolder_ + "/" + stamp + ".mp4";
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n) path = recordFolder_ + "/" + stamp + "_" + std::to_string(n) + ".mp4";
    const std::string reason = ofCheckVideoRecordPath(path);
    if (!reason.empty()) {
        *error = "cannot record to " + path + ": " + reason;
        // An empty path is how the caller learns of failure.
        return {};
    }
    return path;
}

// Takes the pointer by reference and moves from it, so run_ or live_ is null afterwards. The Take
// has to live until its writer is done, which ending_ sees to.
void Takes::endTake(std::unique_ptr<Take>& take) {
    take->end();
    ending_.push_back(std::move(take));
}

int Takes::poll() {
    if (run_ && run_->hasFailed()) {
        // Headless the run ends with it; in a window the performance goes on.
        if (headless_) return 1;
        // Remembered until finish() returns it, as the take itself is gone by then.
        failed_ = true;
        endTake(run_);
    }
    if (live_ && live_->hasFailed()) {
        failed_ = true;
        endTake(live_);
    }
    // The index moves on only past a take still being written; after an erase the next one already
    // stands at i.
    for (size_t i = 0; i < ending_.size();) {
        if (!ending_[i]->isFinished()) {
            ++i;
            continue;
        }
        // close() is called only on finished takes, to keep its wait out of the frame. It runs
        // before report() reads the counts.
        report(*ending_[i], ending_[i]->close());
        ending_.erase(ending_.begin() + static_cast<long>(i));
    }
    return status_;
}

// A failure has had its line from the recorder; a take that ended well gets one here.
void Takes::report(Take& take, bool finished) {
    if (!finished) {
        failed_ = true;
        return;
    }
    const long dropped = take.framesDropped();
    // Dropped frames are not among those written: 590 written and 10 dropped are logged as 10 of
    // 600.
    const long total = take.framesWritten() + dropped;
    // The --record file is told apart by its path and gets a line only when frames were dropped.
    if (take.path() == recordPath_) {
        if (dropped > 0) {
            ofLogWarning() << "recording dropped " << dropped << " of " << total << " frames: the encoder fell behind";
        }
        return;
    }
    if (take.framesWritten() == 0) {
        ofLogNotice() << "take " << take.path() << " ended before its first frame; nothing was written";
        return;
    }
    ofLogNotice() << "take " << take.path() << " finished: " << take.framesWritten() << " frames, "
                  << formatSeconds(take.length()) << " s"
                  << (dropped > 0 ? "; " + std::to_string(dropped) + " dropped: the encoder fell behind" : "");
}

// May run twice, as the destructor calls it again: the second time there is nothing to end and the
// result is the same. Every take is asked to end before the first close() waits, so the writers
// finish side by side and not one after another.
bool Takes::finish() {
    // Removed first, since its callback reads live_.
    if (overlay_ >= 0) ofRemoveOverlay(overlay_);
    overlay_ = -1;
    if (run_) endTake(run_);
    if (live_) endTake(live_);
    for (auto& take : ending_) report(*take, take->close());
    ending_.clear();
    return !failed_;
}

void Takes::drawIndicator() const {
    if (!live_) return;
    const int seconds = static_cast<int>(live_->seconds(Clock::now()));
    char text[32];
    // Minutes run on past an hour: 75 s shows as 1:15 and 3700 s as 61:40. Before the first frame
    // it reads 0:00.
    std::snprintf(text, sizeof text, "REC %d:%02d", seconds / 60, seconds % 60);
    ofxDrawStatusBadge(kIndicatorMargin, static_cast<float>(ofGetHeight()) - 30.0f - kIndicatorMargin, kIndicatorColour,
                       text);
}
