#include "ofVideoRecorder.h"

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
    std::string path;
    int width = 0;
    int height = 0;
    bool blocking = false;
    bool recording = false;
    bool result = true;
    bool mismatchLogged = false;

    std::unique_ptr<ofVideoFrameWriter> writer;
    std::thread thread;

    // Frames move between two lists of slots, so no frame is allocated while recording.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ofPixels> slots;
    std::vector<size_t> freeSlots;
    std::deque<size_t> filledSlots;
    bool closing = false;
    bool failed = false;
    std::atomic<long> written{0};
    std::atomic<long> dropped{0};

    bool setup(const std::string& file, int w, int h, int fps, std::string* error) {
        close();
        std::string reason;
        std::unique_ptr<ofVideoFrameWriter> opened = ofOpenVideoFrameWriter(file, w, h, fps, &reason);
        if (!opened) {
            if (error) *error = reason;
            return false;
        }
        start(std::move(opened), file, w, h);
        return true;
    }

    void start(std::unique_ptr<ofVideoFrameWriter> opened, const std::string& name, int w, int h) {
        close();
        writer = std::move(opened);
        path = name;
        width = w;
        height = h;
        slots.assign(kQueuedFrames, ofPixels());
        freeSlots.clear();
        for (size_t i = 0; i < kQueuedFrames; ++i) {
            slots[i].allocate(w, h, OF_PIXELS_RGB);
            freeSlots.push_back(i);
        }
        filledSlots.clear();
        closing = failed = mismatchLogged = false;
        written = dropped = 0;
        recording = true;
        thread = std::thread([this] { run(); });
    }

    void addFrame(const ofPixels& frame) {
        if (!recording) return;
        if (frame.getWidth() != width || frame.getHeight() != height || frame.getNumChannels() != 3) {
            if (!mismatchLogged) {
                ofLogError() << "recording " << path << ": a frame of " << frame.getWidth() << "x"
                             << frame.getHeight() << " does not fit the recording's " << width << "x" << height
                             << "; such frames are dropped";
            }
            mismatchLogged = true;
            ++dropped;
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (blocking) changed.wait(lock, [this] { return !freeSlots.empty(); });
        if (freeSlots.empty()) {
            ++dropped;
            return;
        }
        const size_t slot = freeSlots.back();
        freeSlots.pop_back();
        lock.unlock();
        std::copy(frame.getData(), frame.getData() + frame.size(), slots[slot].getData());
        lock.lock();
        filledSlots.push_back(slot);
        changed.notify_all();
    }

    // The recorder's own thread: writes queued frames in order until closed and drained.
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
    }

    void writeFrame(const ofPixels& frame) {
        if (failed) {
            ++dropped;
            return;
        }
        if (writer->write(frame)) {
            ++written;
            return;
        }
        failed = true;
        ++dropped;
        ofLogError() << "recording " << path << " failed: " << writer->error();
    }

    bool close() {
        if (!recording) return result;
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        changed.notify_all();
        thread.join();
        const bool finished = writer->finish();
        if (!finished && !failed) ofLogError() << "recording " << path << " failed: " << writer->error();
        result = finished && !failed;
        writer.reset();
        recording = false; // the caller reports the counts as it sees fit
        return result;
    }
};

ofVideoRecorder::ofVideoRecorder() : impl_(std::make_unique<Impl>()) {}
ofVideoRecorder::~ofVideoRecorder() { impl_->close(); }

bool ofVideoRecorder::setup(const std::string& path, int width, int height, int fps, std::string* error) {
    return impl_->setup(path, width, height, fps, error);
}
void ofVideoRecorder::setup(std::unique_ptr<ofVideoFrameWriter> writer, const std::string& name, int width,
                            int height) {
    impl_->start(std::move(writer), name, width, height);
}
void ofVideoRecorder::setBlocking(bool blocking) { impl_->blocking = blocking; }
void ofVideoRecorder::addFrame(const ofPixels& pixels) { impl_->addFrame(pixels); }
bool ofVideoRecorder::close() { return impl_->close(); }
bool ofVideoRecorder::isRecording() const { return impl_->recording; }
long ofVideoRecorder::framesWritten() const { return impl_->written; }
long ofVideoRecorder::framesDropped() const { return impl_->dropped; }
