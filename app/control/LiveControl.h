#pragma once
// Live control of the instrument from outside its panels: one address space reached by OSC,
// MIDI, presets and keys. Everything arrives through a queue and is applied on the main
// thread between frames (update() runs before the frame's own work).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ChangeWatch.h"
#include "Command.h"
#include "ControlCommands.h"
#include "DataFolder.h"
#include "Instrument.h"
#include "MidiInput.h"
#include "MidiMap.h"
#include "Modulation.h"
#include "ModulationPanel.h"
#include "PresetSlots.h"
#include "RunOptions.h"
#include "ofxGui.h"
#include "ofxMidiIn.h"

namespace control {

class OscControl;

class LiveControl {
  public:
    LiveControl();
    ~LiveControl();
    LiveControl(const LiveControl&) = delete;
    LiveControl& operator=(const LiveControl&) = delete;

    // Opens what the options ask for and adds the preset rows and the learn control to the
    // control panel. False after one line when something asked for cannot start.
    bool setup(Instrument& app, const RunOptions& options);
    bool active() const { return app_ != nullptr; }
    // The run is under way (its first frame, or the first thing it writes): the data folder
    // is taken and the --midi-map file kept there. Nothing is written before, so a refused
    // command line leaves the folder as it was.
    void begin();

    // Between frames: moves the modulation on to the frame clock's time of the coming frame,
    // applies what arrived, then sets the controls routes move. Costs one atomic load when
    // nothing arrived and nothing is routed.
    void update(double frameSeconds = 0);

    // Whether a queued message did something other than answer a query since the last call
    // (a replay hands over to the performer then).
    bool takeActed() {
        const bool acted = acted_;
        acted_ = false;
        return acted;
    }

    // Runs one command now (main thread); the answer to a query, when it is one, goes to
    // *answer (and answered is set true).
    Mistake run(const Command& command, ControlArg* answer, bool* answered);
    // Queues a command from any thread; false when the queue is full (a flood).
    bool post(Command command);

    // The preset slots (PresetSlots.h); keys 1-9 recall, Ctrl+1-9 store (Session's keys).
    bool storePreset(int slot) { return slots_.store(slot); }
    bool recallPreset(int slot) { return slots_.recall(slot); }
    bool loadPresetFile(const std::string& path) { return slots_.loadFile(path); }

    // A command another room adds under the address root ("blackout" for /kelvane/blackout):
    // run as the built-in ones are, from OSC and MIDI.
    using CommandHandler = ControlCommands::Handler;
    void addCommand(const std::string& name, CommandHandler handler) { commands_.add(name, std::move(handler)); }
    // A panel control outside the sliders, touched while MIDI learn is armed, becomes the
    // target with this argument; false (nothing done) while learn is not armed.
    bool learnTarget(const std::string& address, const std::string& value) {
        return midi_.learnTarget(address, value);
    }

    // A mistake of this kind is logged the first time only.
    void report(Mistake mistake, const std::string& line);

    // MIDI learn: arms it, or disarms it when armed (F2, the panel's control).
    void toggleLearn() { midi_.toggleLearn(); }
    // A MIDI input port is open (F2 arms learn only then).
    bool midiOpen() const { return midi_.open(); }
    // F7: one tap; four or more set the tempo, said in one line.
    void tapTempo();
    bool learning() const { return midi_.learning(); }
    // One controller message, as the MIDI thread queued it (main thread).
    void handleMidi(const ofxMidiMessage& message) { midi_.handle(message); }
    const MidiMap& midiMap() const { return midi_.map(); }
    modulation::Modulation& modulation() { return modulation_; }
    // The "Modulation" panel beside the control panel, unless the panels are hidden.
    void drawPanels();

  private:
    // The data folder taken for writing: the run begun, the folder held.
    DataFolder& folderToWrite();
    // The "Clear picture" control: as /kelvane/clear and Backspace.
    void clearPicture();
    void runQueued();
    void reportReceiverTrouble();
    void sendFeedback();
    // The Modulation panel's command buttons, when not learning.
    void runTouched();

    Instrument* app_ = nullptr;
    std::string dataFolder_;
    CommandQueue queue_;
    std::vector<Command> backlog_;
    size_t backlogNext_ = 0;
    std::array<bool, static_cast<size_t>(Mistake::count)> reported_{};
    bool begun_ = false;
    bool acted_ = false;
    DataFolder dataFolderHold_;

    ControlCommands commands_;
    PresetSlots slots_;
    MidiInput midi_;
    ofxButton clearButton_;

    std::unique_ptr<OscControl> osc_;
    std::vector<std::string> refusedHosts_;
    ChangeWatch feedbackWatch_;
    std::vector<ChangeWatch::Change> changes_;
    modulation::Modulation modulation_;
    modulation::ModulationPanel modulationPanel_;
    std::string touched_, touchedValue_; // on the Modulation panel, for MIDI learn
};

} // namespace control
