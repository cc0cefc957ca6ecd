#pragma once
// A preset is the whole state a performer prepares: the field's sliders and the chain (kind,
// channels and values of each record, in order). On disk it is a small XML file:
//
//   <preset>
//     <control address="/kelvane/input-mode" value="6"/>
//     <control address="/kelvane/transmission" value="0.5"/>
//     <chain>
//       <record kind="xor" channels="7" value="5"/>
//       <record kind="limit" channels="3" lower="0" upper="200" modulate-in-range="1"/>
//     </chain>
//   </preset>
//
// and, when something is modulated, <tempo>, <lfo> and <route> elements (ModulationPreset.h).
#include <string>
#include <utility>
#include <vector>

#include "ModulationPreset.h"
#include "Instrument.h"
#include "ofxGui.h"

namespace control {

struct PresetRecord {
    EffectKind kind = UNSET;
    // Leaf name ("channels", "value", ...) and value; what is missing keeps its default.
    std::vector<std::pair<std::string, double>> values;
};

struct Preset {
    // Field address ("/kelvane/input-mode") and value; what is missing is left as it is.
    std::vector<std::pair<std::string, double>> field;
    std::vector<PresetRecord> chain;
    // Tempo, LFOs and routes, when the preset has any.
    modulation::PresetModulation modulation;
};

Preset capturePreset(const Instrument& app);
// Sets everything at once, each value clamped to its slider's range, and rebuilds the panels
// once. Runs between frames, so the next frame uses the whole new state.
void applyPreset(Instrument& app, const Preset& preset);

std::string presetToXml(const Preset& preset);
// False with one line in *problem when the text is no preset; *preset is then untouched.
// What a readable preset holds beyond the format goes to *notes, one line per kind: several
// <chain> elements (their records joined in order), elements other than <record> in a chain
// (left out), an attribute given twice (the first counts).
bool presetFromXml(const std::string& text, Preset* preset, std::string* problem,
                   std::vector<std::string>* notes = nullptr);

// The file of preset slot 1..9 in the data folder.
std::string presetPath(const std::string& dataFolder, int slot);

// What a slot offers: a preset of the performer's own (a file, even a damaged one), the
// example shipped for it, or nothing.
enum class SlotState { own, example, empty };
SlotState presetSlotState(const std::string& dataFolder, int slot);
bool readPresetFile(const std::string& path, Preset* preset, std::string* problem,
                    std::vector<std::string>* notes = nullptr);
// Makes the folder when missing; writes by temporary file and rename. A preset larger than a
// recall reads is refused before anything is written.
bool writePresetFile(const std::string& path, const Preset& preset, std::string* problem);

} // namespace control
