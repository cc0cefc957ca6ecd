#pragma once
// MIDI learn: once armed (F2 or the panel's control), the next control the performer touches
// (a slider, an add button, a preset button) and the next knob or pad moved, in either order,
// become one binding.
#include <functional>
#include <string>
#include <vector>

#include "ChangeWatch.h"
#include "MidiMap.h"
#include "Instrument.h"
#include "ofxGui.h"

namespace control {

class MidiLearn {
  public:
    bool armed() const { return armed_; }
    void arm(const Instrument& app);
    void disarm() { armed_ = false; }

    // Between frames while armed: the first control changed since the last look is the target,
    // leaving out a change `byRoutes` says the routes made.
    void look(const Instrument& app, const std::function<bool(const std::string&)>& byRoutes = {});
    // A target touched outside the sliders (a preset button), with its argument.
    void setTarget(const std::string& address, const std::string& value);
    void setSource(MidiBinding::Kind kind, int channel, int number);

    bool complete() const { return armed_ && !target_.empty() && hasSource_; }
    // The binding learnt; a pad bound to a slider sets the value it has now.
    MidiBinding binding(const Instrument& app) const;

  private:
    bool armed_ = false;
    ChangeWatch watch_;
    std::vector<ChangeWatch::Change> changes_;
    std::string target_;
    std::string targetValue_;
    bool hasSource_ = false;
    size_t lastCount_ = 0;
    MidiBinding source_;
};

} // namespace control
