#pragma once
// A player at the other end of a stream, in the test's own process: SOURCE, then DECODE (by
// default MPEG-TS with H.264), then RGB frames, counted, the last one kept. With an element
// named "parse" (the default has one) it also notes the stream time of the first buffer that
// reached it, so a joining receiver's wait for a key frame is known in the stream's own time.
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Screenshot.h"

class Receiver {
  public:
    static constexpr const char* transportStream = " ! tsdemux ! h264parse name=parse ! avdec_h264";

    explicit Receiver(const std::string& source, const std::string& decode = transportStream);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    int frames() const { return frames_; }
    // The last frame's size and the colour at (x, y) of it.
    std::string lastSize() const;
    testsupport::Rgb lastAt(int x, int y) const;
    // Seconds of the stream's time stamps from the first buffer that reached the parser to the
    // first picture: what joining cost, whatever the load on either side; -1 before both.
    double pictureWaitInStreamTime() const;

  private:
    void keep(GstSample* sample);

    GstElement* pipeline_ = nullptr;
    std::atomic<int> frames_{0};
    std::atomic<int64_t> firstArrival_{-1}; // time stamps in nanoseconds; -1: none yet
    std::atomic<int64_t> firstPicture_{-1};
    mutable std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    size_t stride_ = 0;
    std::vector<uint8_t> last_;
};
