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

} // namespace modulation
