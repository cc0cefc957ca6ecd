#include "ofVideoStream.h"

#include "ofVideoStreamWriter.h"

ofVideoStream::ofVideoStream() = default;
ofVideoStream::~ofVideoStream() { close(); }

bool ofVideoStream::setup(const ofVideoStreamTarget& target, int width, int height, int fps, std::string* error) {
    close();
    target_ = target;
    discarded_ = 0;
    std::unique_ptr<ofVideoFrameWriter> writer = ofOpenVideoStreamWriter(target, width, height, fps, &discarded_, error);
    if (!writer) return false;
    started_ = std::chrono::steady_clock::now();
    return sender_.setup(std::move(writer), "stream " + target.url, width, height, ofFrameRate(fps));
}

// Live: each frame is stamped with the moment it was made, so receivers play it at the pace
// of the performance whatever the source's rate.
void ofVideoStream::addFrame(const ofPixels& pixels) {
    const auto since = std::chrono::steady_clock::now() - started_;
    sender_.addFrame(pixels, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()));
}

// The writer goes with the sender's thread, before the count it adds to.
void ofVideoStream::close() { sender_.close(); }

long ofVideoStream::framesSent() const { return sender_.framesWritten() - discarded_; }

long ofVideoStream::framesDropped() const { return sender_.framesDropped() + discarded_; }
