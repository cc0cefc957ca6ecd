#pragma once
// The picture sent live while performing (--stream, repeatable): to players and other machines
// over UDP or SRT, or to a virtual camera. Each stream runs on a thread of its own and never
// holds up the frame cycle; one that fails or loses its receiver stops nothing else.
#include <memory>
#include <string>
#include <vector>

#include "ofMain.h"

class Streams {
  public:
    // Starts a stream to each target; one that cannot take a stream at all (a missing virtual
    // camera) gets one line and is left out.
    void setup(const std::vector<ofVideoStreamTarget>& targets, int width, int height, int fps);
    // Hands the processed picture to every stream; returns at once.
    void addFrame(const ofPixels& picture);
    bool active() const { return !streams_.empty(); }
    size_t count() const { return streams_.size(); }
    // Ends every stream with one line of what it sent and dropped.
    void close();

  private:
    std::vector<std::unique_ptr<ofVideoStream>> streams_;
};
