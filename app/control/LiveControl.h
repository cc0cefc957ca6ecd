#pragma once
// Live control of the instrument from outside its panels: one address space reached by OSC,
// MIDI, presets and keys. Everything arrives through a queue and is applied on the main
// thread between frames (update() runs before the frame's own work).
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChangeWatch.h"
#include "Command.h"
#include "DataFolder.h"
#include "MidiLearn.h"
#include "MidiMap.h"
#include "Modulation.h"
#include "ModulationPanel.h"
#include "PresetMorph.h"
#include "Presets.h"
#include "ofxMidiIn.h"
#include "RunOptions.h"
#include "Instrument.h"
#include "ofxGui.h"

namespace control {

class OscControl;
class MidiControl;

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

    // Keys 1..9 recall, Ctrl+1..9 store, F2 arms MIDI learn, F7 taps the tempo; true when the
    // key was one of them.
    bool keyPressed(int key);

    // Between frames: moves the modulation on to the frame clock's time of the coming frame,
    // applies what arrived, then sets the controls routes move. Costs one atomic load when
    // nothing arrived and nothing is routed.
    void update(double frameSeconds = 0);

    // Runs one command now (main thread); the answer to a query, when it is one, goes to
    // *answer (and answered is set true).
    Mistake run(const Command& command, ControlArg* answer, bool* answered);
    // Queues a command from any thread; false when the queue is full (a flood).
    bool post(Command command);

    bool storePreset(int slot);
    // From the data folder; a slot without a preset of the performer's own (1 to 7) recalls
    // the example shipped for it.
    bool recallPreset(int slot);
    bool loadPresetFile(const std::string& path);

    // A command another room adds under the address root ("blackout" for /kelvane/blackout):
    // run as the built-in ones are, from OSC and MIDI.
    using CommandHandler = std::function<Mistake(const std::vector<ControlArg>& args, ControlArg* answer, bool* answered)>;
    void addCommand(const std::string& name, CommandHandler handler);
    // A panel control outside the sliders, touched while MIDI learn is armed, becomes the
    // target with this argument; false (nothing done) while learn is not armed.
    bool learnTarget(const std::string& address, const std::string& value);

    // A mistake of this kind is logged the first time only.
    void report(Mistake mistake, const std::string& line);

    // MIDI learn: arms it, or disarms it when armed (F2, the panel's control).
    void toggleLearn();
    bool learning() const { return learn_.armed(); }
    // One controller message, as the MIDI thread queued it (main thread).
    void handleMidi(const ofxMidiMessage& message);
    const MidiMap& midiMap() const { return map_; }
    modulation::Modulation& modulation() { return modulation_; }
    // The "Modulation" panel beside the control panel, unless the panels are hidden.
    void drawPanels();

  private:
    void addPanelControls();
    // The preset rows show which slots hold a preset, an example, or nothing.
    void showSlots();
    bool recallExample(int slot);
    // A preset's whole state, modulation included, in one step.
    void applyWhole(const Preset& preset);
    // The performer's own values in place of the moved ones, and the modulation.
    Preset captureWhole() const;
    // The "Clear picture" control: as /kelvane/clear and Backspace.
    void clearPicture();
    void runQueued();
    void reportReceiverTrouble();
    void sendFeedback();
    bool setupMidi(const RunOptions& options);
    void takeMidi();
    void moveKnob(MidiBinding& binding, int cc);
    void runBinding(const MidiBinding& binding);
    void finishLearning();
    bool runChainCommand(const std::string& name, const std::vector<ControlArg>& args,
                         Mistake* mistake);
    // The chain panel after adds that left it behind the chain.
    void rebuildStalePanel();

    Instrument* app_ = nullptr;
    std::string dataFolder_;
    CommandQueue queue_;
    std::vector<Command> backlog_;
    size_t backlogNext_ = 0;
    std::array<bool, static_cast<size_t>(Mistake::count)> reported_{};
    // While the queue runs, adds leave the panel stale and it is rebuilt once, before the
    // next command that may read it or when the frame's share is done.
    bool batching_ = false;
    bool panelStale_ = false;
    bool stalePanelCounted_ = false;

    ofxButtonRow recallRow_;
    ofxButtonRow storeRow_;
    ofxButton clearButton_;

    std::unique_ptr<OscControl> osc_;
    std::vector<std::string> refusedHosts_;
    std::unique_ptr<MidiControl> midi_;
    std::vector<ofxMidiMessage> midiMessages_;
    std::vector<std::string> midiNews_;
    MidiMap map_;
    std::string mapPath_;
    bool mapDamaged_ = false;
    bool keepMapAtBegin_ = false;
    bool begun_ = false;
    DataFolder dataFolderHold_;
    MidiLearn learn_;
    ofxButton learnButton_;
    std::vector<std::pair<std::string, CommandHandler>> commands_;
    ChangeWatch feedbackWatch_;
    std::vector<ChangeWatch::Change> changes_;
    modulation::Modulation modulation_;
    modulation::ModulationPanel modulationPanel_;
    // /kelvane/preset/morph and /next (app/modulation/PresetMorph.h).
    Mistake runPresetMove(const std::string& name, const std::vector<ControlArg>& args);
    modulation::PresetMorph morph_;
    int lastSlot_ = 0; // the slot recalled or morphed to last; 0: none yet
    std::string touched_, touchedValue_; // on the Modulation panel, for MIDI learn
    void runTouched();
};

} // namespace control
