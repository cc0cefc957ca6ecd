#pragma once
// The nine preset slots: store (Ctrl+1-9, the "Store" row, /kelvane/preset/store), recall
// (1-9, the "Recall" row, /kelvane/preset/recall) from the data folder, the examples shipped
// for the slots without a preset of the performer's own, and --preset. Every recall comes
// through one place, which re-arms soft takeover.
#include <functional>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "Instrument.h"
#include "Command.h"
#include "Modulation.h"
#include "PresetMorph.h"
#include "Presets.h"
#include "ofxGui.h"

namespace control {

class PresetSlots {
  public:
    static constexpr int count = 9;

    // What the slots need from the rest of live control.
    struct Hooks {
        // The data folder, taken for writing (the run is then under way).
        std::function<DataFolder&()> folderToWrite;
        // A slot button touched while MIDI learn is armed becomes its target: true when it did.
        std::function<bool(const std::string& address, const std::string& value)> learnTarget;
        // After every recall: knobs take over softly from the recalled values.
        std::function<void()> recalled;
    };

    PresetSlots() = default;
    PresetSlots(const PresetSlots&) = delete;
    PresetSlots& operator=(const PresetSlots&) = delete;

    // Adds the "Recall" and "Store" rows to the control panel (the caller rebuilds it).
    void setup(Instrument& app, modulation::Modulation& modulation, const std::string& dataFolder,
               Hooks hooks);
    bool store(int slot);
    // From the data folder; a slot without a preset of the performer's own (1 to 7) recalls
    // the example shipped for it.
    bool recall(int slot);
    // --preset FILE.
    bool loadFile(const std::string& path);
    // /kelvane/preset/morph and /next (app/modulation/PresetMorph.h).
    Mistake move(const std::string& name, const std::vector<ControlArg>& args);
    // Once a frame, after the commands: a morph under way moves on, and at its end its preset
    // is recalled whole.
    void stepMorph();
    // Whether a morph under way sets this control.
    bool morphHolds(const std::string& address) const { return morph_.holdsWritten(address); }

  private:
    // The rows show which slots hold a preset, an example, or nothing.
    void showSlots();
    bool recallExample(int slot);
    // A preset's whole state, modulation included, in one step.
    void applyWhole(const Preset& preset);
    // The performer's own values in place of the moved ones, and the modulation.
    Preset captureWhole() const;

    Instrument* app_ = nullptr;
    modulation::Modulation* modulation_ = nullptr;
    std::string dataFolder_;
    Hooks hooks_;
    ofxButtonRow recallRow_;
    ofxButtonRow storeRow_;
    modulation::PresetMorph morph_;
    int lastSlot_ = 0; // the slot recalled or morphed to last; 0: none yet
};

} // namespace control
