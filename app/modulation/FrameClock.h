#pragma once
// The time modulation runs on: headless, the source's frame period times the frames done, so
// the same command line gives the same pictures every run; in a window, the wall clock.
#include <chrono>

#include "ofFrameRate.h"

namespace modulation {

class FrameClock {
  public:
    // Seconds since the run's first frame.
    double seconds(bool headless, long framesDone, const ofFrameRate& rate);

  private:
    std::chrono::steady_clock::time_point start_;
    bool started_ = false;
};

} // namespace modulation
