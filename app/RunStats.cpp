/*
 * Gathers counts and durations between two calls of start() and turns them into log lines with
 * means, medians and worst values. Everything accumulates until report() formats it and calls
 * start() itself, so partsReport() has to run first or it finds no frames. Durations go through
 * add() into a ring, and median() works on a copy of it.
 */
#include "RunStats.h"

#include <algorithm>
#include <cstdio>

// Past 2048 durations the oldest is overwritten: the 2049th goes to index 0 and count_ stays 2048.
// worst_ still remembers a peak that was overwritten.
void FrameTimes::add(double milliseconds) {
    times_[next_] = milliseconds;
    next_ = (next_ + 1) % capacity;
    count_ = std::min(count_ + 1, capacity);
    worst_ = std::max(worst_, milliseconds);
}

void FrameTimes::clear() {
    // The old durations stay in the array; a count_ of 0 keeps median() from reading them.
    next_ = 0;
    count_ = 0;
    worst_ = 0;
}

double FrameTimes::median() {
    if (count_ == 0) return 0;
    // The ring is full or filled from index 0, so its first count_ entries are the kept ones.
    std::copy(times_.begin(), times_.begin() + count_, scratch_.begin());
    // With 4 durations this is index 2, the third smallest. nth_element reorders its range, which
    // in times_ itself would break the oldest-first overwriting of add().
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
    partSums_ = FrameParts();
    partFrames_ = 0;
}

void RunStats::addFrameParts(const FrameParts& parts) {
    partSums_.sourceWait += parts.sourceWait;
    partSums_.update += parts.update;
    partSums_.upload += parts.upload;
    partSums_.draw += parts.draw;
    partSums_.present += parts.present;
    partSums_.output += parts.output;
    partSums_.events += parts.events;
    partSums_.idle += parts.idle;
    partSums_.period += parts.period;
    ++partFrames_;
}

std::string RunStats::partsReport() const {
    if (partFrames_ == 0) return {};
    const double n = static_cast<double>(partFrames_);
    const FrameParts& s = partSums_;
    char line[320];
    std::snprintf(line, sizeof line,
                  "frame time: %.3f ms = source wait %.3f + update %.3f + upload %.3f + draw %.3f + present %.3f "
                  "+ output window %.3f + events %.3f + idle %.3f (mean of %ld frames)",
                  s.period / n, s.sourceWait / n, s.update / n, s.upload / n, s.draw / n, s.present / n, s.output / n,
                  s.events / n, s.idle / n, partFrames_);
    return line;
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
