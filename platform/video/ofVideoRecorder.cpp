#include "ofVideoRecorder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ofLog.h"
#include "ofVideoFrameWriter.h"

namespace {

// Enough to ride out a slow frame of the encoder without holding much memory.
constexpr size_t kQueuedFrames = 4;

} // namespace

struct ofVideoRecorder::Impl {
    std::string name;
    int width = 0;
    int height = 0;
    ofFrameRate rate;
    bool blocking = false;
    bool recording = false;
    bool result = true;
    bool mismatchLogged = false;
    uint64_t framesOffered = 0;
    uint64_t lastTime = 0;

    std::unique_ptr<ofVideoFrameWriter> writer;
    std::thread thread;

    // Frames move between two lists of slots, so no frame is allocated while recording.
    struct Slot {
        ofPixels pixels;
        uint64_t time = 0;
    };
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::vector<size_t> freeSlots;
    std::deque<size_t> filledSlots;
    bool closing = false;
    std::string failure;
    std::string kept;
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};
    std::atomic<long> written{0};
    std::atomic<long> dropped{0};

    bool setup(const std::string& file, int w, int h, ofFrameRate r, std::string* error) {
        close();
        std::string reason;
        std::unique_ptr<ofVideoFrameWriter> opened = ofOpenVideoFrameWriter(file, w, h, r, &reason);
        if (!opened) {
            if (error) *error = reason;
            return false;
        }
        start(std::move(opened), file, w, h, r);
        return true;
    }

    void start(std::unique_ptr<ofVideoFrameWriter> opened, const std::string& label, int w, int h, ofFrameRate r) {
        close();
        writer = std::move(opened);
        name = label;
        width = w;
        height = h;
        rate = r.isValid() ? r : ofFrameRate();
        slots.assign(kQueuedFrames, Slot());
        freeSlots.clear();
        for (size_t i = 0; i < kQueuedFrames; ++i) {
            slots[i].pixels.allocate(w, h, OF_PIXELS_RGB);
            freeSlots.push_back(i);
        }
        filledSlots.clear();
        closing = mismatchLogged = false;
        failure.clear();
        kept.clear();
        failed = finished = false;
        written = dropped = 0;
        framesOffered = lastTime = 0;
        result = true;
        recording = true;
        thread = std::thread([this] { run(); });
    }

    void addFrame(const ofPixels& frame, uint64_t time) {
        if (!recording) return;
        ++framesOffered;
        if (framesOffered > 1 && time <= lastTime) time = lastTime + 1;
        lastTime = time;
        if (frame.getWidth() != width || frame.getHeight() != height || frame.getNumChannels() != 3) {
            if (!mismatchLogged) {
                ofLogError() << "recording " << name << ": a frame of " << frame.getWidth() << "x"
                             << frame.getHeight() << " does not fit the recording's " << width << "x" << height
                             << "; such frames are dropped";
            }
            mismatchLogged = true;
            ++dropped;
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (failed || closing) {
            ++dropped;
            return;
        }
        // The writer thread frees a slot within the writer's own bounded waits.
        if (blocking) changed.wait(lock, [this] { return !freeSlots.empty(); });
        if (freeSlots.empty()) {
            ++dropped;
            return;
        }
        const size_t slot = freeSlots.back();
        freeSlots.pop_back();
        lock.unlock();
        std::copy(frame.getData(), frame.getData() + frame.size(), slots[slot].pixels.getData());
        slots[slot].time = time;
        lock.lock();
        filledSlots.push_back(slot);
        changed.notify_all();
    }

    // The recorder's own thread: writes queued frames in order until asked to close, then
    // finishes the file.
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return closing || !filledSlots.empty(); });
            if (filledSlots.empty()) break;
            const size_t slot = filledSlots.front();
            filledSlots.pop_front();
            lock.unlock();
            writeFrame(slots[slot]);
            lock.lock();
            freeSlots.push_back(slot);
            changed.notify_all();
        }
        lock.unlock();
        const bool done = writer->finish();
        lock.lock();
        if (!done && failure.empty()) failure = writer->error();
        kept = writer->keptAt();
        lock.unlock();
        if (!done) {
            failed = true;
            ofLogError() << "recording " << name << " failed: " << failure
                         << (kept.empty() ? "; nothing of it could be kept" : "; the frames before it are in " + kept);
        }
        finished = true;
    }

    void writeFrame(const Slot& slot) {
        if (failed) {
            ++dropped;
            return;
        }
        if (writer->write(slot.pixels, slot.time, rate.frameDuration())) {
            ++written;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            failure = writer->error();
        }
        failed = true;
        ++dropped;
    }

    void requestClose() {
        if (!recording) return;
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        changed.notify_all();
    }

    bool close() {
        if (!recording) return result;
        requestClose();
        thread.join();
        result = !failed;
        writer.reset();
        recording = false; // the caller reports the counts as it sees fit
        return result;
    }
};

ofVideoRecorder::ofVideoRecorder() : impl_(std::make_unique<Impl>()) {}
ofVideoRecorder::~ofVideoRecorder() { impl_->close(); }

bool ofVideoRecorder::setup(const std::string& path, int width, int height, ofFrameRate rate, std::string* error) {
    return impl_->setup(path, width, height, rate, error);
}
bool ofVideoRecorder::setup(std::unique_ptr<ofVideoFrameWriter> writer, const std::string& name, int width,
                            int height, ofFrameRate rate) {
    if (!writer) return false;
    impl_->start(std::move(writer), name, width, height, rate);
    return true;
}
void ofVideoRecorder::setBlocking(bool blocking) { impl_->blocking = blocking; }
void ofVideoRecorder::addFrame(const ofPixels& pixels) {
    impl_->addFrame(pixels, impl_->rate.timeOf(impl_->framesOffered));
}
void ofVideoRecorder::addFrame(const ofPixels& pixels, uint64_t time) { impl_->addFrame(pixels, time); }
void ofVideoRecorder::requestClose() { impl_->requestClose(); }
bool ofVideoRecorder::isFinished() const { return !impl_->recording || impl_->finished; }
bool ofVideoRecorder::close() { return impl_->close(); }
bool ofVideoRecorder::isRecording() const { return impl_->recording; }
bool ofVideoRecorder::hasFailed() const { return impl_->failed; }
std::string ofVideoRecorder::error() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->failure;
}
std::string ofVideoRecorder::keptAt() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->kept;
}
long ofVideoRecorder::framesWritten() const { return impl_->written; }
long ofVideoRecorder::framesDropped() const { return impl_->dropped; }
