/*
 * Turns tempo and elapsed time into oscillator values, and text into shapes and beat lengths.
 * Lfo::advance works out a position in cycles, and lfoShapeValue splits it into a whole cycle
 * number and a fraction. The fraction draws the plain shapes; the cycle number, hashed with the
 * seed, picks the random ones, so no generator state has to be kept.
 */
#include "Lfo.h"

#include <cmath>
#include <cstring>

#include "ofNumberText.h"

namespace modulation {

namespace {

constexpr const char* shapeNames[] = {"sine",   "triangle",    "saw-up",       "saw-down",
                                      "square", "sample-hold", "smooth-random"};
constexpr double pi = 3.14159265358979323846;

// SplitMix64: a well-mixed 64-bit value of a key, the same on every machine.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// -1..1 for cycle number k.
double randomOf(uint64_t seed, int64_t k) {
    const uint64_t bits = mix(mix(seed) ^ static_cast<uint64_t>(k));
    // Dropping 11 bits leaves 53, which a double holds exactly; scaled by 2 / 2^53 they span 0 to
    // just under 2, so the result is at least -1 and below 1.
    return static_cast<double>(bits >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

} // namespace

const char* lfoShapeName(LfoShape shape) {
    const auto i = static_cast<int32_t>(shape);
    return i >= 0 && i < static_cast<int32_t>(LfoShape::count) ? shapeNames[i] : "";
}

bool lfoShapeOf(const std::string& text, LfoShape* shape) {
    for (int32_t i = 0; i < static_cast<int32_t>(LfoShape::count); ++i)
        if (text == shapeNames[i] || text == std::to_string(i)) {
            *shape = static_cast<LfoShape>(i);
            return true;
        }
    return false;
}

bool beatsOfNoteText(const std::string& given, double* beats) {
    std::string text = given;
    double factor = 1;
    if (!text.empty() && text.back() == '.') {
        factor = 1.5;
        text.pop_back();
    } else if (!text.empty() && text.back() == 't') {
        factor = 2.0 / 3.0;
        text.pop_back();
    }
    double length = 0;
    const size_t slash = text.find('/');
    const size_t bar = text.find(" bar");
    double numerator = 0, denominator = 0;
    if (slash != std::string::npos) {
        if (!ofParseNumber(text.substr(0, slash), &numerator) ||
            !ofParseNumber(text.substr(slash + 1), &denominator) || denominator <= 0)
            return false;
        // "3/8." has lost its dot by now: 4 * 3 / 8 = 1.5 beats, and the factor 1.5 makes it 2.25.
        length = 4 * numerator / denominator;
    } else if (bar != std::string::npos) {
        const std::string unit = text.substr(bar);
        if ((unit != " bar" && unit != " bars") || !ofParseNumber(text.substr(0, bar), &numerator))
            return false;
        length = 4 * numerator;
    } else if (!ofParseNumber(text, &length)) {
        return false;
    }
    length *= factor;
    // Written as a negation so that NaN fails too; *beats is untouched on failure.
    if (!(length >= minBeats && length <= maxBeats)) return false;
    *beats = length;
    return true;
}

double lfoShapeValue(LfoShape shape, double cycles, uint64_t seed) {
    const double k = std::floor(cycles);
    const double p = cycles - k; // 0 <= p < 1
    switch (shape) {
    case LfoShape::sine: return std::sin(2 * pi * p);
    case LfoShape::triangle: return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
    case LfoShape::sawUp: return 2 * p - 1;
    case LfoShape::sawDown: return 1 - 2 * p;
    case LfoShape::square: return p < 0.5 ? 1 : -1;
    case LfoShape::sampleHold: return randomOf(seed, static_cast<int64_t>(k));
    case LfoShape::smoothRandom: {
        const double a = randomOf(seed, static_cast<int64_t>(k));
        // The next cycle starts from this same value, so the curve joins up where k changes.
        const double b = randomOf(seed, static_cast<int64_t>(k) + 1);
        const double w = 0.5 - 0.5 * std::cos(pi * p); // eased, so the slope never jumps
        return a + (b - a) * w;
    }
    default: return 0;
    }
}

void Lfo::advance(double seconds, double bpm, double beat, bool beatCrossed) {
    double cycles = 0;
    uint64_t seed = seed_;
    if (settings.beats > 0) {
        // Locked to the beat position: the cycle starts on beat 0, or on every beat.
        const double since = settings.resetOnBeat ? beat - std::floor(beat) : beat;
        // With beats = 4, beat 6 is cycle 1.5; with resetOnBeat only the first quarter of the
        // shape is reached.
        cycles = since / settings.beats;
    } else {
        // The phase accumulates, so a new rate bends the curve from here on instead of jumping to
        // another place in it.
        cycles_ += seconds * settings.rateHz;
        if (settings.resetOnBeat && beatCrossed && bpm > 0)
            cycles_ = (beat - std::floor(beat)) * 60.0 / bpm * settings.rateHz;
        cycles = cycles_;
    }
    // A restarted cycle draws new random values: the beat's number goes into the seed.
    if (settings.resetOnBeat) seed = mix(seed_ + static_cast<uint64_t>(std::floor(beat)));
    value_ = lfoShapeValue(settings.shape, cycles + settings.phase, seed);
}

} // namespace modulation
