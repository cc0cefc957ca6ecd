#pragma once
// The modulation's addresses: /kelvane/tempo..., /kelvane/beat, /kelvane/lfo/N..., and
// /kelvane/route/..., /kelvane/base/... . A message without arguments is a query.
#include <string>
#include <vector>

#include "Command.h"
#include "Modulation.h"
#include "Instrument.h"
#include "ofxGui.h"

namespace modulation {

// Runs the command when `name` (the address after "/kelvane/") is one of ours: true, with
// *mistake set (none when it went well) and *answer for a query. False for any other name.
bool runModulationCommand(Modulation& modulation, const Instrument& app, const std::string& name,
                          const std::vector<control::ControlArg>& args, control::ControlArg* answer,
                          bool* answered, control::Mistake* mistake);

// A knob's range on one of our numeric addresses (the tempo, an LFO's shape, rate, beats,
// phase and reset, a route's depth and offset, which span the moved control's range either
// way), with the value now; false for any other address. For MIDI learn.
bool knobRange(const Modulation& modulation, const Instrument& app, const std::string& address, double* min,
               double* max, double* current, bool* isInteger);

} // namespace modulation
