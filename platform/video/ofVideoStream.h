#pragma once
// A live stream of the picture (see ofVideoStreamTarget.h for where it can go), sent on a
// thread of its own: addFrame copies the frame and returns at once, whatever the receiver or
// the network does; frames the stream cannot take are dropped and counted.
#include <atomic>
#include <chrono>
#include <string>

#include "ofPixels.h"
#include "ofVideoRecorder.h"
#include "ofVideoStreamTarget.h"

class ofVideoStream {
  public:
    ofVideoStream();
    ~ofVideoStream(); // ends the stream
    ofVideoStream(const ofVideoStream&) = delete;
    ofVideoStream& operator=(const ofVideoStream&) = delete;

    // false with the reason in *error when the target cannot take a stream at all; a receiver
    // that is not there yet is no reason (the stream waits for it).
    bool setup(const ofVideoStreamTarget& target, int width, int height, int fps, std::string* error);
    void addFrame(const ofPixels& pixels);
    void close();

    const ofVideoStreamTarget& target() const { return target_; }
    long framesSent() const;
    // Dropped because the stream was behind, or had no receiver.
    long framesDropped() const;

  private:
    ofVideoStreamTarget target_;
    ofVideoRecorder sender_;
    // Counted by the writer on the stream's thread.
    std::atomic<long> discarded_{0};
    std::chrono::steady_clock::time_point started_;
};
