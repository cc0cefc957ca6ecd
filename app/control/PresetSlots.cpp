#include "PresetSlots.h"

#include <utility>
#include <vector>

#include "AddressSpace.h"
#include "ExamplePresets.h"
#include "ModulationPreset.h"
#include "ofLog.h"

namespace control {

void PresetSlots::setup(Instrument& app, modulation::Modulation& modulation,
                        const std::string& dataFolder, Hooks hooks) {
    app_ = &app;
    modulation_ = &modulation;
    dataFolder_ = dataFolder;
    hooks_ = std::move(hooks);
    recallRow_.setup("Recall", count);
    storeRow_.setup("Store", count);
    // While MIDI learn is armed a preset button is a target to bind, not an action.
    recallRow_.addListener([this](int& slot) {
        if (!hooks_.learnTarget(std::string(addressRoot) + "preset/recall", std::to_string(slot)))
            recall(slot);
    });
    storeRow_.addListener([this](int& slot) {
        if (!hooks_.learnTarget(std::string(addressRoot) + "preset/store", std::to_string(slot)))
            store(slot);
    });
    app.addPanelRow(&recallRow_);
    app.addPanelRow(&storeRow_);
    showSlots();
}

// Own presets plain, examples in the accent colour, empty slots dimmed.
void PresetSlots::showSlots() {
    for (int slot = 1; slot <= count; ++slot) {
        const SlotState state = presetSlotState(dataFolder_, slot);
        const ofxButtonRow::Look look = state == SlotState::own       ? ofxButtonRow::Look::plain
                                        : state == SlotState::example ? ofxButtonRow::Look::accent
                                                                      : ofxButtonRow::Look::dimmed;
        recallRow_.setLook(slot, look);
        storeRow_.setLook(slot, look);
    }
}

bool PresetSlots::store(int slot) {
    const std::string path = presetPath(dataFolder_, slot);
    DataFolder& folder = hooks_.folderToWrite();
    if (!folder.writable()) {
        ofLogError() << "Preset " << slot << " not stored: " << folder.readOnlyReason();
        return false;
    }
    std::string problem;
    if (!writePresetFile(path, captureWhole(), &problem)) {
        ofLogError() << "Preset " << slot << " not stored: " << problem;
        return false;
    }
    ofLogNotice() << "Preset " << slot << " stored in " << path;
    showSlots();
    return true;
}

bool PresetSlots::recall(int slot) {
    Preset preset;
    std::string problem;
    showSlots(); // the folder may have changed outside
    std::vector<std::string> notes;
    if (!readPresetFile(presetPath(dataFolder_, slot), &preset, &problem, &notes)) {
        if (recallExample(slot)) return true;
        ofLogWarning() << "Preset " << slot << " not recalled: " << problem
                       << "; nothing was changed";
        return false;
    }
    for (const std::string& note : notes) ofLogWarning() << "Preset " << slot << ": " << note;
    applyWhole(preset);
    lastSlot_ = slot;
    ofLogNotice() << "Preset " << slot << " recalled";
    return true;
}

// A slot without a preset of the performer's own offers its example.
bool PresetSlots::recallExample(int slot) {
    if (presetSlotState(dataFolder_, slot) != SlotState::example) return false;
    const ExamplePreset& example = examplePresets[slot - 1];
    Preset preset;
    std::string problem;
    if (!presetFromXml(example.xml, &preset, &problem)) return false; // a test proves them sound
    applyWhole(preset);
    lastSlot_ = slot;
    ofLogNotice() << "Preset " << slot << " recalled (the example \"" << example.name << "\")";
    return true;
}

bool PresetSlots::loadFile(const std::string& path) {
    Preset preset;
    std::string problem;
    std::vector<std::string> notes;
    if (!readPresetFile(path, &preset, &problem, &notes)) {
        ofLogError() << "--preset \"" << path << "\": " << problem << "; nothing was changed";
        return false;
    }
    for (const std::string& note : notes) ofLogWarning() << "--preset \"" << path << "\": " << note;
    applyWhole(preset);
    return true;
}

// Every recall (own preset, example, --preset) comes through here.
void PresetSlots::applyWhole(const Preset& preset) {
    // The moved controls go back to their bases first, so what the preset leaves out keeps the
    // performer's value; the new routes take their bases from the preset's values.
    morph_.cancel(); // a recall ends a morph under way
    modulation_->routes.clear();
    applyPreset(*app_, preset);
    modulation::applyModulation(*modulation_, preset.modulation);
    hooks_.recalled(); // knobs take over softly from the recalled values
}

void PresetSlots::stepMorph() {
    if (morph_.step(modulation_->now(), modulation_->tempo.beat())) applyWhole(morph_.target());
}

// A morph reads the slot as a recall would (the performer's own, else its example) and glides
// there; "next" takes the slot after the last one recalled that holds a preset.
Mistake PresetSlots::move(const std::string& name, const std::vector<ControlArg>& args) {
    int slot = 0;
    modulation::MorphLength length;
    modulation::NextMove move = modulation::NextMove::morph;
    const Mistake mistake = name == "preset/morph" ? modulation::morphArgsOf(args, count, &slot, &length)
                                                   : modulation::nextArgsOf(args, &move, &length);
    if (mistake != Mistake::none || move == modulation::NextMove::none) return mistake;
    if (slot == 0) {
        for (int i = 1; i <= count && slot == 0; ++i) {
            const int candidate = (lastSlot_ + i - 1) % count + 1;
            if (presetSlotState(dataFolder_, candidate) != SlotState::empty) slot = candidate;
        }
        if (slot == 0) {
            ofLogWarning() << "No next preset: every slot is empty; nothing was changed";
            return Mistake::none;
        }
        if (move == modulation::NextMove::recall) return recall(slot), Mistake::none;
    }
    Preset preset;
    std::string problem;
    if (!readPresetFile(presetPath(dataFolder_, slot), &preset, &problem) &&
        !(presetSlotState(dataFolder_, slot) == SlotState::example &&
          presetFromXml(examplePresets[slot - 1].xml, &preset, &problem))) {
        ofLogWarning() << "Preset " << slot << " not morphed to: " << problem << "; nothing was changed";
        return Mistake::none;
    }
    morph_.start(*app_, modulation_->routes, preset, slot, length, modulation_->now(), modulation_->tempo.beat());
    lastSlot_ = slot;
    ofLogNotice() << "Preset " << slot << ": morphing over " << length.amount << (length.inBeats ? " beats" : " s");
    return Mistake::none;
}

Preset PresetSlots::captureWhole() const {
    Preset preset = capturePreset(*app_);
    const modulation::Routes& routes = modulation_->routes;
    for (auto& [address, value] : preset.field) routes.base(address, &value);
    for (size_t i = 0; i < preset.chain.size(); ++i)
        for (auto& [leaf, value] : preset.chain[i].values)
            routes.base(std::string(addressRoot) + "chain/" + std::to_string(i) + "/" + leaf, &value);
    preset.modulation = modulation::captureModulation(*modulation_);
    return preset;
}

} // namespace control
