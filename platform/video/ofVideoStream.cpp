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
    sender_.setup(std::move(writer), "stream " + target.url, width, height);
    return true;
}

void ofVideoStream::addFrame(const ofPixels& pixels) { sender_.addFrame(pixels); }

// The writer goes with the sender's thread, before the count it adds to.
void ofVideoStream::close() { sender_.close(); }

long ofVideoStream::framesSent() const { return sender_.framesWritten() - discarded_; }

long ofVideoStream::framesDropped() const { return sender_.framesDropped() + discarded_; }
