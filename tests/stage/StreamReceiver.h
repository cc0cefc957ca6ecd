#pragma once
// A player at the other end of a stream, in the test's own process: SOURCE, then DECODE (by
// default MPEG-TS with H.264), then RGB frames, counted, the last one kept.
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Screenshot.h"

class Receiver {
  public:
    static constexpr const char* transportStream = " ! tsdemux ! h264parse ! avdec_h264";

    explicit Receiver(const std::string& source, const std::string& decode = transportStream);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    int frames() const { return frames_; }
    // The last frame's size and the colour at (x, y) of it.
    std::string lastSize() const;
    testsupport::Rgb lastAt(int x, int y) const;

  private:
    void keep(GstSample* sample);

    GstElement* pipeline_ = nullptr;
    std::atomic<int> frames_{0};
    mutable std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    size_t stride_ = 0;
    std::vector<uint8_t> last_;
};
