#include "RunStats.h"

#include <algorithm>
#include <cstdio>

void FrameTimes::add(double milliseconds) {
    times_[next_] = milliseconds;
    next_ = (next_ + 1) % capacity;
    count_ = std::min(count_ + 1, capacity);
    worst_ = std::max(worst_, milliseconds);
}

void FrameTimes::clear() {
    next_ = 0;
    count_ = 0;
    worst_ = 0;
}

double FrameTimes::median() {
    if (count_ == 0) return 0;
    // The ring is full or filled from index 0, so its first count_ entries are the kept ones.
    std::copy(times_.begin(), times_.begin() + count_, scratch_.begin());
    auto middle = scratch_.begin() + count_ / 2;
    std::nth_element(scratch_.begin(), middle, scratch_.begin() + count_);
    return *middle;
}

void RunStats::start(Clock::time_point now) {
    periodStart_ = now;
    framesProcessed_ = 0;
    framesDrawn_ = 0;
    updateTimes_.clear();
    drawTimes_.clear();
}

bool RunStats::isPeriodOver(Clock::time_point now) const {
    return now - periodStart_ >= std::chrono::seconds(1);
}

std::string RunStats::report(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - periodStart_).count();
    char line[256];
    std::snprintf(line, sizeof line,
                  "stats: %ld camera frames processed, %ld frames drawn in %.2f s; "
                  "update median %.2f ms, worst %.2f ms; draw median %.2f ms, worst %.2f ms",
                  framesProcessed_, framesDrawn_, seconds, updateTimes_.median(),
                  updateTimes_.worst(), drawTimes_.median(), drawTimes_.worst());
    start(now);
    return line;
}
