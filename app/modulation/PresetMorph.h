#pragma once
// A glide from the state now to a preset: every numeric value the preset names moves in a
// straight line from where it stands (the performer's base, for a value routes move) to the
// preset's, whole-number controls stepping; the record values too when the chain has the
// preset's shape (the same kinds in the same order). It runs on the modulation's clock, in
// seconds or in beats of the tempo, so headless the same command gives the same frames. At
// its end the whole preset is recalled: a chain of another shape switches then, and the
// preset's routes, LFOs and triggers take over.
#include <cmath>
#include <string>
#include <vector>

#include "Command.h"
#include "Presets.h"
#include "Routes.h"
#include "Instrument.h"

namespace modulation {

// How long a morph takes: seconds, or beats of the tempo.
struct MorphLength {
    double amount = 0;
    bool inBeats = false;
};

// A number of seconds (2.5), or text: "2.5", "2.5s", "4b", "4 beats", "1 beat". False for
// anything else or a length that is negative, not finite or over an hour (or 3600 beats).
bool morphLengthOf(const control::ControlArg& arg, MorphLength* length);

// The arguments of /kelvane/preset/morph: a slot 1..slots and a length.
control::Mistake morphArgsOf(const std::vector<control::ControlArg>& args, int slots, int* slot,
                             MorphLength* length);
// The argument of /kelvane/preset/next: none or a number but 0 (a button's press) recalls,
// 0 (its release) does nothing, a text length ("4b", "2s") morphs.
enum class NextMove { none, recall, morph };
control::Mistake nextArgsOf(const std::vector<control::ControlArg>& args, NextMove* move, MorphLength* length);

class PresetMorph {
  public:
    PresetMorph() { glides_.reserve(64); }

    // From the values now (`routes` gives the bases of the moved ones) towards `target`,
    // starting at the modulation's time `now` and beat `beat`. Replaces a morph under way.
    void start(const Instrument& app, const Routes& routes, const control::Preset& target, int slot,
               MorphLength length, double now, double beat);
    bool running() const { return running_; }
    void cancel() { running_ = false; }
    int slot() const { return slot_; }

    // Once a frame, after the commands and before the routes: sets every gliding value for the
    // coming frame. True on the frame the morph reaches its end; the caller then recalls
    // target() whole. No allocation.
    bool step(double now, double beat);
    const control::Preset& target() const { return target_; }
    // Whether a morph under way glides this control and it holds what the morph wrote (a
    // change seen there is the morph's, not the performer's).
    bool holdsWritten(const std::string& address) const;

  private:
    struct Glide {
        ofParameter<int> intValue;
        ofParameter<float> floatValue;
        bool isInteger = false;
        double from = 0, to = 0;
        double written = std::nan(""); // what the last step left there
        std::string address;
    };
    void addGlide(const Instrument& app, const Routes& routes, const std::string& address, double to);

    std::vector<Glide> glides_;
    control::Preset target_;
    MorphLength length_;
    double startTime_ = 0, startBeat_ = 0;
    int slot_ = 0;
    bool running_ = false;
};

} // namespace modulation
