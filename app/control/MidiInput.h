#pragma once
// MIDI in: the controller messages the MIDI thread queued, decoded between frames into
// commands (a CC spans its slider's or modulation value's range with soft takeover, a note
// sends its value), the
// clock bytes handed to the tempo, MIDI learn (F2 and the panel's control) and the map file.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "DataFolder.h"
#include "Instrument.h"
#include "MidiLearn.h"
#include "MidiMap.h"
#include "RunOptions.h"
#include "Modulation.h"
#include "ofxGui.h"
#include "ofxMidiIn.h"

namespace control {

class MidiControl;

class MidiInput {
  public:
    // What MIDI needs from the rest of live control.
    struct Hooks {
        // Runs a command now, as every source's commands run.
        std::function<Mistake(const Command& command)> run;
        // A mistake of this kind, said the first time only.
        std::function<void(Mistake mistake, const std::string& line)> report;
        // The data folder, taken for writing (the run is then under way).
        std::function<DataFolder&()> folderToWrite;
        // Whether the routes or a morph set this control, so learn takes no touch from it.
        std::function<bool(const std::string& address)> movedByModulation;
    };

    MidiInput();
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Reads the map (--midi-map, or the data folder's) and, with --midi, opens the ports and
    // adds the learn control to the control panel. False after one line when --midi-map
    // cannot be read.
    bool setup(Instrument& app, modulation::Modulation& modulation, const RunOptions& options,
               const std::string& dataFolder, Hooks hooks);
    // Whether the run, once under way, keeps the --midi-map file in the data folder.
    bool keepsMapAtBegin() const { return keepMapAtBegin_; }
    // The run is under way with the folder held: the --midi-map file is kept there.
    void begin(const DataFolder& folder);

    bool open() const { return midi_ != nullptr; }
    // Between frames: drops said, ports said, messages handled, learn moved on.
    void take();
    // One controller message, as the MIDI thread queued it (main thread).
    void handle(const ofxMidiMessage& message);

    // Arms MIDI learn, or disarms it when armed (F2, the panel's control).
    void toggleLearn();
    bool learning() const { return learn_.armed(); }
    // A panel control outside the sliders, touched while learn is armed, becomes the target
    // with this argument; false (nothing done) while learn is not armed.
    bool learnTarget(const std::string& address, const std::string& value);

    // After a recall: every knob meets its control again before it moves it.
    void rearmTakeover() { map_.dropKnobs(); }
    const MidiMap& map() const { return map_; }

  private:
    void moveKnob(MidiBinding& binding, int cc);
    void runBinding(const MidiBinding& binding);
    void finishLearning();

    Instrument* app_ = nullptr;
    modulation::Modulation* modulation_ = nullptr;
    Hooks hooks_;
    std::unique_ptr<MidiControl> midi_;
    std::vector<ofxMidiMessage> messages_;
    std::vector<std::string> news_;
    MidiMap map_;
    std::string mapPath_;
    bool mapDamaged_ = false;
    bool keepMapAtBegin_ = false;
    MidiLearn learn_;
    ofxButton learnButton_;
};

} // namespace control
