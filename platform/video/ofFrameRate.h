#pragma once
// Frames per second as GStreamer gives them: a fraction, so 30000/1001 stays exact.
#include <cstdint>

struct ofFrameRate {
    int numerator = 60;
    int denominator = 1;

    ofFrameRate() = default;
    ofFrameRate(int fps) : numerator(fps) {} // NOLINT: a whole rate reads as a number
    ofFrameRate(int n, int d) : numerator(n), denominator(d) {}

    bool isValid() const { return numerator > 0 && denominator > 0; }
    // Nanoseconds from the first frame to frame `index`, exact to the nanosecond.
    uint64_t timeOf(uint64_t index) const {
        const uint64_t second = 1000000000ULL;
        return static_cast<uint64_t>((static_cast<unsigned __int128>(index) * second * denominator) / numerator);
    }
    uint64_t frameDuration() const { return timeOf(1); }
};
