/*
 * Counts time from frames when headless, and from the first windowed call otherwise.
 */
#include "FrameClock.h"

namespace modulation {

double FrameClock::seconds(bool headless, long framesDone, const ofFrameRate& rate) {
    if (headless) {
        // An invalid rate counts as 60 fps, putting frame 30 near 0.5 s.
        const ofFrameRate period = rate.isValid() ? rate : ofFrameRate(60);
        return static_cast<double>(period.timeOf(static_cast<uint64_t>(framesDone))) * 1e-9;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
        start_ = now;
        started_ = true;
    }
    return std::chrono::duration<double>(now - start_).count();
}

} // namespace modulation
