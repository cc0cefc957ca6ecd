/*
 * Turns one command into an edit or an answer and returns what was wrong with it, if anything.
 * run() strips the address root, brings a stale chain panel up to date unless the command is
 * another add, then tries controls, chain edits, chain queries, clear, panels, modulation, presets
 * and finally the added handlers; the first that takes the name decides the result. setup() must
 * come first, since the commands use its pointers unchecked. In a batch, adds only mark the panel
 * stale, and workOf(), called after each run(), charges for the rebuild they owe.
 */
#include "ControlCommands.h"

#include <cmath>
#include <cstring>

#include "AddressSpace.h"
#include "ModulationCommands.h"

namespace control {

namespace {

bool isNumber(const ControlArg& arg) {
    return arg.type == ControlArg::INT || arg.type == ControlArg::FLOAT;
}

// A whole number argument (an integral float counts: touch surfaces send floats).
bool wholeNumber(const ControlArg& arg, long* value) {
    // 3.0 passes as 3, while 3.5, NaN and text fail. The bound of 1e9 keeps the value within a
    // 32-bit integer, which the casts to int and int32_t further on rely on.
    if (!isNumber(arg) || !std::isfinite(arg.number) || arg.number != std::trunc(arg.number) ||
        std::fabs(arg.number) > 1e9)
        return false;
    *value = static_cast<long>(arg.number);
    return true;
}

// Commands whose edit rebuilds the chain panel, a group per record (adds in a row excepted).
bool rebuildsChainPanel(const std::string& address) {
    // The whole address must match, so "preset/store" or "preset/next" does not count.
    for (const char* name : {"delete", "swap", "preset/recall"})
        if (address == std::string(addressRoot) + name) return true;
    return false;
}

// For an argument that was already refused: a NaN or an infinity is notFinite, anything else, such
// as text, 2.5 or 2e9, is wrongType.
Mistake numberMistake(const ControlArg& arg) {
    if (isNumber(arg) && !std::isfinite(arg.number)) return Mistake::notFinite;
    return Mistake::wrongType;
}

} // namespace

const char* mistakeText(Mistake mistake) {
    switch (mistake) {
    case Mistake::unknownAddress: return "a message for an unknown address";
    case Mistake::wrongType: return "a message with arguments of the wrong type or number";
    case Mistake::notFinite: return "a message with a NaN or an infinity";
    case Mistake::outOfRange: return "a message naming something that does not exist";
    case Mistake::badPacket: return "a malformed packet";
    case Mistake::flood: return "messages beyond what the queue holds (a flood)";
    default: return "a message";
    }
}

void ControlCommands::setup(Instrument& app, modulation::Modulation& modulation, PresetSlots& slots) {
    app_ = &app;
    modulation_ = &modulation;
    slots_ = &slots;
}

// Added names are looked up last and in the order they were added, so a built-in command or an
// earlier handler of the same name wins.
void ControlCommands::add(const std::string& name, Handler handler) {
    added_.emplace_back(name, std::move(handler));
}

// Adds at the very end of a batch have no later command to trigger their rebuild, so it happens
// here.
void ControlCommands::endBatch() {
    batching_ = false;
    rebuildStalePanel();
}

// Counts with the chain as it is after the command. Three adds in a batch onto 4 records cost 6, 1
// and 1: the first pays one unit plus 5 for the rebuild, and the flag keeps the others from paying
// for it again.
size_t ControlCommands::workOf(const std::string& address) {
    size_t work = 1 + (rebuildsChainPanel(address) ? app_->chain().size() : 0);
    if (panelStale_ && !stalePanelCounted_) {
        work += app_->chain().size(); // the rebuild the adds have made due
        stalePanelCounted_ = true;
    }
    return work;
}

// Clearing the counted flag as well makes the next row of adds pay for its own rebuild.
void ControlCommands::rebuildStalePanel() {
    if (!panelStale_) return;
    panelStale_ = false;
    stalePanelCounted_ = false;
    app_->rebuildPanels();
}

Mistake ControlCommands::run(const Command& command, ControlArg* answer, bool* answered) {
    *answered = false;
    const std::string& address = command.address;
    const std::vector<ControlArg>& args = command.args;
    // An address shorter than the root fails here too, so the substr below starts within the
    // string.
    if (address.compare(0, std::strlen(addressRoot), addressRoot) != 0)
        return Mistake::unknownAddress;
    const std::string name = address.substr(std::strlen(addressRoot));
    // Adds queued in a row rebuild the panel once; anything else may read it.
    if (name != "add") rebuildStalePanel();

    if (!labelPathOf(*app_, address).empty()) {
        ofxBaseGui* control = findControl(*app_, address);
        if (!control) return Mistake::unknownAddress;
        // No arguments means a query; exactly one number sets the control.
        if (args.empty()) {
            double value = 0;
            bool isInteger = false;
            if (!readValue(control, &value, &isInteger)) return Mistake::unknownAddress;
            modulation_->nextValue(*app_, address, &value); // what the coming frame uses
            *answer = isInteger ? ControlArg::integer(static_cast<long long>(value))
                                : ControlArg::real(value);
            *answered = true;
            return Mistake::none;
        }
        if (args.size() != 1 || !isNumber(args[0])) return Mistake::wrongType;
        if (!std::isfinite(args[0].number)) return Mistake::notFinite;
        return setClamped(control, args[0].number) ? Mistake::none : Mistake::wrongType;
    }

    Mistake mistake = Mistake::none;
    // True means the name was a chain edit, even one that was refused; the mistake tells which.
    if (runChainCommand(name, args, &mistake)) return mistake;

    // "chain/" and "/kind" take 6 and 5 characters, so a size above 11 leaves at least one for the
    // position: "chain/12/kind" has 13, and substr(6, 2) gives "12".
    if (name == "chain/count" || (name.compare(0, 6, "chain/") == 0 && name.size() > 11 &&
                                  name.compare(name.size() - 5, 5, "/kind") == 0)) {
        if (!args.empty()) return Mistake::wrongType;
        if (name == "chain/count") {
            *answer = ControlArg::integer(static_cast<long long>(app_->chain().size()));
            *answered = true;
            return Mistake::none;
        }
        size_t p = 0;
        // Text that is no position makes the address unknown, while a proper position past the end
        // of the chain is out of range.
        if (!parsePosition(name.substr(6, name.size() - 11), &p)) return Mistake::unknownAddress;
        if (p >= app_->chain().size()) return Mistake::outOfRange;
        *answer = ControlArg::string(app_->chain()[p].name);
        *answered = true;
        return Mistake::none;
    }
    if (name == "clear") {
        // A touch surface's button also sends 0 on release: only a press clears.
        if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0]))) return Mistake::wrongType;
        if (args.size() == 1 && !std::isfinite(args[0].number)) return Mistake::notFinite;
        // No argument at all counts as a press.
        if (args.size() == 1 && args[0].number == 0) return Mistake::none;
        app_->clearPicture();
        return Mistake::none;
    }
    if (name == "panels") {
        if (args.empty()) {
            *answer = ControlArg::integer(app_->panelsShown() ? 1 : 0);
            *answered = true;
            return Mistake::none;
        }
        long shown = 0;
        // The arguments are not empty here, so args[0] exists. Two good numbers end as wrongType.
        if (args.size() != 1 || !wholeNumber(args[0], &shown)) return numberMistake(args[0]);
        if (shown != 0 && shown != 1) return Mistake::outOfRange;
        app_->showPanels(shown != 0);
        return Mistake::none;
    }
    if (modulation::runModulationCommand(*modulation_, *app_, name, args, answer, answered, &mistake))
        return mistake;
    if (name == "preset/morph" || name == "preset/next") return slots_->move(name, args);
    if (name == "preset/store" || name == "preset/recall") {
        long slot = 0;
        if (args.size() != 1) return Mistake::wrongType;
        if (!wholeNumber(args[0], &slot)) return numberMistake(args[0]);
        // Slots are numbered from 1, so 0 is refused and PresetSlots::count is the last one
        // accepted.
        if (slot < 1 || slot > PresetSlots::count) return Mistake::outOfRange;
        if (name == "preset/store")
            slots_->store(static_cast<int>(slot));
        else
            slots_->recall(static_cast<int>(slot));
        return Mistake::none;
    }
    for (const auto& [commandName, handler] : added_)
        if (commandName == name) return handler(args, answer, answered);
    return Mistake::unknownAddress;
}

// Returns whether the name was one of the three edits. *mistake is written only when the edit is
// refused, so the caller must start it at none.
bool ControlCommands::runChainCommand(const std::string& name, const std::vector<ControlArg>& args,
                                      Mistake* mistake) {
    if (name == "add") {
        if (args.size() != 1 || args[0].type != ControlArg::TEXT) {
            *mistake = Mistake::wrongType;
        } else {
            const EffectKind kind = kindOfAddressName(args[0].text);
            if (kind == UNSET) {
                *mistake = Mistake::outOfRange;
            } else if (!batching_) {
                app_->addEffect(kind);
            } else if (app_->appendEffect(kind)) {
                // Only an append that succeeded makes a rebuild due; a refused one leaves the
                // panel as it was.
                panelStale_ = true;
            }
        }
        return true;
    }
    if (name == "delete") {
        long position = 0;
        if (args.size() != 1) {
            *mistake = Mistake::wrongType;
        } else if (!wholeNumber(args[0], &position)) {
            *mistake = numberMistake(args[0]);
        } else if (position < 0 || static_cast<size_t>(position) >= app_->chain().size()) {
            *mistake = Mistake::outOfRange;
        } else {
            // As "Delete V1" at that position; the performer's V1 and V2 are not touched.
            app_->deleteEffectAt(static_cast<int32_t>(position));
        }
        return true;
    }
    if (name == "swap") {
        long p = 0, q = 0;
        // The check stops at the first bad argument, so that one names the mistake: 1 and NaN give
        // notFinite, text and NaN give wrongType.
        if (args.size() != 2) {
            *mistake = Mistake::wrongType;
        } else if (!wholeNumber(args[0], &p) || !wholeNumber(args[1], &q)) {
            *mistake = numberMistake(wholeNumber(args[0], &p) ? args[1] : args[0]);
        } else if (p < 0 || q < 0 || static_cast<size_t>(p) >= app_->chain().size() ||
                   static_cast<size_t>(q) >= app_->chain().size()) {
            *mistake = Mistake::outOfRange;
        } else {
            // As "Swap V1 and V2" at those positions; the performer's V1 and V2 are not touched.
            app_->swapEffectsAt(static_cast<int32_t>(p), static_cast<int32_t>(q));
        }
        return true;
    }
    return false;
}

} // namespace control
