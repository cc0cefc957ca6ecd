#pragma once
// The commands under /kelvane/: a control by address (set or query), the chain edits, the
// clear, the panels, the modulation's and the preset slots' commands, and those other rooms
// add. No input or output of its own: OSC, MIDI, triggers and the queue all run commands here.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "Instrument.h"
#include "Modulation.h"
#include "PresetSlots.h"

namespace control {

// The line said for a mistake of this kind.
const char* mistakeText(Mistake mistake);

class ControlCommands {
  public:
    using Handler =
        std::function<Mistake(const std::vector<ControlArg>& args, ControlArg* answer, bool* answered)>;

    void setup(Instrument& app, modulation::Modulation& modulation, PresetSlots& slots);
    // Runs one command now (main thread); the answer to a query, when it is one, goes to
    // *answer (and answered is set true).
    Mistake run(const Command& command, ControlArg* answer, bool* answered);
    // A command another room adds under the address root ("blackout" for /kelvane/blackout).
    void add(const std::string& name, Handler handler);

    // While a batch runs (the queue between frames), adds in a row leave the chain panel stale
    // and it is rebuilt once, before the next command that may read it or at the batch's end.
    void startBatch() { batching_ = true; }
    void endBatch();
    // The work a command just run cost: a unit, plus a unit per record for each rebuild of the
    // chain panel it causes (adds in a row share one rebuild).
    size_t workOf(const std::string& address);

  private:
    bool runChainCommand(const std::string& name, const std::vector<ControlArg>& args,
                         Mistake* mistake);
    void rebuildStalePanel();

    Instrument* app_ = nullptr;
    modulation::Modulation* modulation_ = nullptr;
    PresetSlots* slots_ = nullptr;
    std::vector<std::pair<std::string, Handler>> added_;
    bool batching_ = false;
    bool panelStale_ = false;
    bool stalePanelCounted_ = false;
};

} // namespace control
