#include "MidiClock.h"

#include <cmath>

namespace modulation {

namespace {
// A gap this long between ticks is no clock running: start the fit afresh.
constexpr double gapSeconds = 0.5;
} // namespace

void MidiClock::tick(double seconds) {
    if (count_ > 0 && (seconds - last_ > gapSeconds || seconds < last_)) count_ = 0;
    last_ = seconds;
    times_[next_] = seconds;
    next_ = (next_ + 1) % window;
    if (count_ < window) ++count_;
}

namespace {

struct Fit {
    double slope = 0, intercept = 0;
};

// Least squares of time against tick number over the points `use` keeps.
template <class Time, class Use> bool fitLine(size_t count, Time time, Use use, Fit* fit) {
    double n = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!use(i)) continue;
        const double x = static_cast<double>(i), y = time(i);
        n += 1;
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
    }
    const double d = n * sumXX - sumX * sumX;
    if (n < 2 || d <= 0) return false;
    fit->slope = (n * sumXY - sumX * sumY) / d;
    fit->intercept = (sumY - fit->slope * sumX) / n;
    return true;
}

} // namespace

bool MidiClock::bpm(double* bpm) const {
    if (count_ < static_cast<size_t>(ticksPerBeat)) return false;
    // Times taken from the oldest in the window, so the sums keep their precision.
    const size_t first = (next_ + window - count_) % window;
    const double origin = times_[first];
    const auto time = [&](size_t i) { return times_[(first + i) % window] - origin; };
    Fit fit;
    if (!fitLine(count_, time, [](size_t) { return true; }, &fit)) return false;
    double squares = 0;
    for (size_t i = 0; i < count_; ++i) {
        const double r = time(i) - (fit.intercept + fit.slope * static_cast<double>(i));
        squares += r * r;
    }
    const double limit = 2.5 * std::sqrt(squares / static_cast<double>(count_));
    const Fit all = fit;
    const auto near = [&](size_t i) {
        return std::fabs(time(i) - (all.intercept + all.slope * static_cast<double>(i))) <= limit;
    };
    if (limit > 0 && !fitLine(count_, time, near, &fit)) fit = all;
    if (!(fit.slope > 0)) return false;
    *bpm = 60.0 / (fit.slope * ticksPerBeat);
    return true;
}

} // namespace modulation
