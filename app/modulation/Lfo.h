#pragma once
// One low-frequency oscillator: a shape read at a phase that runs at a rate in Hz or in beats
// of the tempo. Values run from -1 to 1. The random shapes come from a seeded hash of the
// cycle's number, so the same run gives the same values every time.
#include <cstdint>
#include <string>

namespace modulation {

enum class LfoShape : int32_t { sine, triangle, sawUp, sawDown, square, sampleHold, smoothRandom, count };

// "sine", "triangle", "saw-up", "saw-down", "square", "sample-hold", "smooth-random".
const char* lfoShapeName(LfoShape shape);
// The shape of a name or its number ("3"); false when it is neither.
bool lfoShapeOf(const std::string& text, LfoShape* shape);

struct LfoSettings {
    LfoShape shape = LfoShape::sine;
    double rateHz = 1;     // while beats is 0
    double beats = 0;      // one cycle's length in beats; 0: the rate in Hz runs it
    double phase = 0;      // 0..1, added to the running phase
    bool resetOnBeat = false;

    bool operator==(const LfoSettings& other) const {
        return shape == other.shape && rateHz == other.rateHz && beats == other.beats &&
               phase == other.phase && resetOnBeat == other.resetOnBeat;
    }
};

constexpr double minRateHz = 0.001, maxRateHz = 50;
constexpr double minBeats = 1.0 / 16, maxBeats = 64; // a 64th note to 16 bars of four beats

// A length in beats from note text: "1/16" ... "1/1" (a whole note is 4 beats), "3/8",
// "N bar"/"N bars", a plain number of beats; "." after it makes it dotted (x 1.5), "t"
// triplet (x 2/3). False when the text is none of these or the length is out of 1/16 to 64 beats.
bool beatsOfNoteText(const std::string& text, double* beats);

// The shape's value at a phase in cycles; `seed` and the cycle's number pick random values.
double lfoShapeValue(LfoShape shape, double cycles, uint64_t seed);

class Lfo {
  public:
    explicit Lfo(uint64_t seed = 1) : seed_(seed) {}

    // Moves on by `seconds` at `bpm`; `beat` is the tempo's beat position after the step and
    // `beatCrossed` whether a whole beat was passed in it.
    void advance(double seconds, double bpm, double beat, bool beatCrossed);
    // Back to the start of its cycle (the clock restarted, or asked for): an LFO in Hz only,
    // one in beats follows the beat.
    void restart() { cycles_ = 0; }

    double value() const { return value_; }
    LfoSettings settings;

  private:
    uint64_t seed_;
    double cycles_ = 0; // the free-running phase in Hz mode
    double value_ = 0;
};

} // namespace modulation
