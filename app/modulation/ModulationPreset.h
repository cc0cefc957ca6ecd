#pragma once
// What a preset holds of the modulation, as elements of its own beside the controls and the
// chain (a preset without them loads as before):
//
//   <tempo bpm="120"/>
//   <lfo number="1" shape="sine" rate="0.25" beats="0" phase="0" reset="0"/>
//   <route source="/kelvane/lfo/1" address="/kelvane/transmission" depth="0.2" offset="0"/>
//   <trigger event="/kelvane/beat" every="4" address="/kelvane/preset/recall" arg="2"/>
//
// A preset's routes replace those in use (none when it has none); the LFOs it names are set,
// the others keep theirs; the tempo is set when it has one, and the triggers when it has some
// (so a trigger that recalls a preset without any goes on).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lfo.h"
#include "Route.h"
#include "Triggers.h"

namespace pugi {
class xml_node;
}

namespace modulation {

class Modulation;

struct PresetModulation {
    std::vector<std::pair<size_t, LfoSettings>> lfos; // LFO index from 0
    std::optional<double> bpm;
    std::vector<Route> routes;
    std::vector<Trigger> triggers;
};

enum class ElementRead { notOurs, read, damaged };
// Reads <tempo>, <lfo>, <route> or <trigger> into *out; damaged with one line in *problem.
ElementRead readModulationElement(const pugi::xml_node& node, PresetModulation* out, std::string* problem);
void writeModulationElements(pugi::xml_node& root, const PresetModulation& preset);

// The routes, the LFOs that differ from a fresh start or that a route follows, and the tempo
// when a route follows the beat: nothing at all while nothing is modulated.
PresetModulation captureModulation(const Modulation& modulation);
void applyModulation(Modulation& modulation, const PresetModulation& preset);

} // namespace modulation
