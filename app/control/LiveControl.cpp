#include "LiveControl.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "AddressSpace.h"
#include "MidiControl.h"
#include "ExamplePresets.h"
#include "ModulationCommands.h"
#include "OscControl.h"
#include "Presets.h"
#include "ofAppRunner.h"
#include "ofDataPath.h"
#include "ofLog.h"

namespace control {

namespace {

using Clock = std::chrono::steady_clock;

// What one frame may spend on queued commands: at most so many commands and so much work, one
// unit a command plus a unit per record for each rebuild of the chain panel an edit causes
// (adds in a row share one rebuild). The rest waits for the next frame, so a flood never
// delays a frame by more than this, whatever its messages do; the time is a backstop.
constexpr size_t commandsPerFrame = 256;
constexpr size_t workPerFrame = 4096;
constexpr auto timePerFrame = std::chrono::milliseconds(2);

constexpr int presetSlots = 9;

bool isNumber(const ControlArg& arg) {
    return arg.type == ControlArg::INT || arg.type == ControlArg::FLOAT;
}

// A whole number argument (an integral float counts: touch surfaces send floats).
bool wholeNumber(const ControlArg& arg, long* value) {
    if (!isNumber(arg) || !std::isfinite(arg.number) || arg.number != std::trunc(arg.number) ||
        std::fabs(arg.number) > 1e9)
        return false;
    *value = static_cast<long>(arg.number);
    return true;
}

// Commands whose edit rebuilds the chain panel, a group per record (adds in a row excepted).
bool rebuildsChainPanel(const std::string& address) {
    for (const char* name : {"delete", "swap", "preset/recall"})
        if (address == std::string(addressRoot) + name) return true;
    return false;
}

Mistake numberMistake(const ControlArg& arg) {
    if (isNumber(arg) && !std::isfinite(arg.number)) return Mistake::notFinite;
    return Mistake::wrongType;
}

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

} // namespace

LiveControl::LiveControl() = default;
// The MIDI threads stop before the state they feed goes.
LiveControl::~LiveControl() = default;

bool LiveControl::setup(Instrument& app, const RunOptions& options) {
    app_ = &app;
    dataFolder_ = ofDataFolder();
    addPanelControls();
    modulationPanel_.setup(modulation_, app);
    if (options.oscPort != 0 || !options.oscFeedback.empty()) {
        osc_ = std::make_unique<OscControl>();
        std::string error;
        if (!osc_->setup({options.oscHost, options.oscPort, options.oscAllow, options.oscFeedback}, &queue_,
                         &error)) {
            ofLogError() << error;
            return false;
        }
        if (options.oscPort != 0)
            ofLogNotice() << "OSC: listening on UDP port " << options.oscPort
                          << (options.oscHost.empty() ? "" : " at " + options.oscHost);
        if (!options.oscAllow.empty())
            ofLogNotice() << "OSC: control from this computer and " << options.oscAllow;
    }
    return setupMidi(options);
}

bool LiveControl::setupMidi(const RunOptions& options) {
    mapPath_ = (std::filesystem::path(dataFolder_) / "midi-map.xml").string();
    std::string problem;
    if (!options.midiMapFile.empty()) {
        if (!map_.load(options.midiMapFile, &problem)) {
            ofLogError() << "--midi-map \"" << options.midiMapFile << "\": " << problem;
            return false;
        }
        // The map in use is kept in the data folder (once the run is under way); learning adds
        // to it there.
        keepMapAtBegin_ = true;
    } else if (std::filesystem::exists(mapPath_)) {
        if (!map_.load(mapPath_, &problem)) {
            ofLogError() << "MIDI map not loaded: " << problem
                         << "; it stays as it is and learning will not write over it";
            mapDamaged_ = true;
        }
    }
    if (!options.midi) return true;
    midi_ = std::make_unique<MidiControl>();
    midi_->setup(options.midiName); // without a MIDI system it says so once; the run goes on
    learnButton_.setup("MIDI learn (F2)");
    learnButton_.addListener(this, &LiveControl::toggleLearn);
    app_->addPanelRow(&learnButton_);
    app_->rebuildPanels();
    return true;
}

void LiveControl::begin() {
    if (begun_ || !active()) return;
    begun_ = true;
    dataFolderHold_.hold(dataFolder_, keepMapAtBegin_);
    std::string problem;
    if (keepMapAtBegin_ && dataFolderHold_.writable() && !map_.save(mapPath_, &problem))
        ofLogError() << "MIDI map not kept: " << problem;
}

void LiveControl::toggleLearn() {
    if (!midi_) return;
    if (learn_.armed()) {
        learn_.disarm();
        learnButton_.setName("MIDI learn (F2)");
        ofLogNotice() << "MIDI learn: stopped";
        return;
    }
    learn_.arm(*app_);
    learnButton_.setName("MIDI learn: touch + move");
    ofLogNotice() << "MIDI learn: touch a control and move a knob or hit a pad (F2 stops)";
}

void LiveControl::takeMidi() {
    if (midi_->takeDropped() > 0)
        report(Mistake::flood, std::string("ignored MIDI ") + mistakeText(Mistake::flood));
    if (midi_->takeNews(&midiNews_))
        for (const std::string& line : midiNews_) ofLogNotice() << line;
    if (midi_->take(&midiMessages_))
        for (const ofxMidiMessage& message : midiMessages_) handleMidi(message);
    if (learn_.armed()) {
        learn_.look(*app_, [this](const std::string& address) {
            return modulation_.routes.holdsWritten(address) || morph_.holdsWritten(address);
        });
        if (learn_.complete()) finishLearning();
    }
}

void LiveControl::handleMidi(const ofxMidiMessage& message) {
    // MIDI clock, start, continue and stop drive the tempo.
    if (message.size == 1 && message.bytes[0] >= 0xF8) {
        modulation_.tempo.midiRealtime(message.bytes[0], message.seconds);
        return;
    }
    // Only whole channel messages: a running-status fragment, SysEx or a clock byte is none.
    if (message.size != 3 || (message.bytes[0] & 0x80) == 0) return;
    const int type = message.bytes[0] & 0xF0;
    const int channel = (message.bytes[0] & 0x0F) + 1;
    const int number = message.bytes[1] & 0x7F;
    const int value = message.bytes[2] & 0x7F;
    const bool isCc = type == 0xB0;
    const bool isNoteOn = type == 0x90 && value > 0;
    if (!isCc && !isNoteOn) return;
    const MidiBinding::Kind kind = isCc ? MidiBinding::cc : MidiBinding::note;
    if (learn_.armed()) {
        learn_.setSource(kind, channel, number);
        if (learn_.complete()) finishLearning();
        return;
    }
    MidiBinding* binding = map_.find(kind, channel, number);
    if (!binding) return;
    if (isCc)
        moveKnob(*binding, value);
    else
        runBinding(*binding);
}

void LiveControl::moveKnob(MidiBinding& binding, int cc) {
    ofxBaseGui* control =
        labelPathOf(*app_, binding.address).empty() ? nullptr : findControl(*app_, binding.address);
    double min = 0, max = 0, current = 0;
    bool isInteger = false;
    const bool onModulation = !control && modulation::knobRange(modulation_, *app_, binding.address, &min, &max,
                                                                &current, &isInteger);
    if (!onModulation && (!control || !readRange(control, &min, &max))) {
        // A knob on a command acts as a button: when it rises through the middle.
        const bool pressed = cc >= 64 && binding.lastCc < 64;
        binding.lastCc = cc;
        if (pressed) runBinding(binding);
        return;
    }
    if (!binding.pickedUp) {
        if (!onModulation) readValue(control, &current, &isInteger);
        const double at = max > min ? (current - min) / (max - min) * 127.0 : 0.0;
        const int last = binding.lastCc;
        const bool crossed = last >= 0 && ((last <= at && at <= cc) || (cc <= at && at <= last));
        binding.lastCc = cc;
        if (!crossed && std::fabs(cc - at) > 1.0) return;
        binding.pickedUp = true;
    }
    binding.lastCc = cc;
    ControlArg answer;
    bool answered = false;
    const double value = min + (max - min) * cc / 127.0;
    run({binding.address, {ControlArg::real(onModulation && isInteger ? std::round(value) : value)}, {}}, &answer,
        &answered);
}

void LiveControl::runBinding(const MidiBinding& binding) {
    Command command;
    command.address = binding.address;
    if (binding.value.empty()) {
        command.args.push_back(ControlArg::integer(1));
    } else {
        char* end = nullptr;
        const double number = std::strtod(binding.value.c_str(), &end);
        if (end && *end == '\0' && end != binding.value.c_str())
            command.args.push_back(ControlArg::real(number));
        else
            command.args.push_back(ControlArg::string(binding.value));
    }
    ControlArg answer;
    bool answered = false;
    const Mistake mistake = run(command, &answer, &answered);
    if (mistake != Mistake::none)
        report(mistake, std::string("ignored ") + mistakeText(mistake) + " (\"" + command.address +
                            "\", from MIDI)");
}

void LiveControl::finishLearning() {
    const MidiBinding binding = learn_.binding(*app_);
    map_.bind(binding);
    learn_.disarm();
    learnButton_.setName("MIDI learn (F2)");
    begin();
    dataFolderHold_.hold(dataFolder_, true);
    std::string problem;
    if (!dataFolderHold_.writable())
        ofLogError() << "MIDI map not saved: " << dataFolderHold_.readOnlyReason()
                     << "; the binding holds for this run only";
    else if (mapDamaged_)
        ofLogError() << "MIDI map not saved: " << mapPath_
                     << " is damaged; the binding holds for this run only";
    else if (!map_.save(mapPath_, &problem))
        ofLogError() << "MIDI map not saved: " << problem;
    ofLogNotice() << "MIDI learn: " << (binding.kind == MidiBinding::cc ? "CC " : "note ")
                  << binding.number << " on channel " << binding.channel << " now "
                  << (binding.kind == MidiBinding::cc ? "moves " : "sends ") << binding.address
                  << (binding.value.empty() ? "" : " " + binding.value);
}

void LiveControl::addPanelControls() {
    recallRow_.setup("Recall", presetSlots);
    storeRow_.setup("Store", presetSlots);
    // While MIDI learn is armed a preset button is a target to bind, not an action.
    recallRow_.addListener([this](int& slot) {
        if (learn_.armed())
            learn_.setTarget(std::string(addressRoot) + "preset/recall", std::to_string(slot));
        else
            recallPreset(slot);
    });
    storeRow_.addListener([this](int& slot) {
        if (learn_.armed())
            learn_.setTarget(std::string(addressRoot) + "preset/store", std::to_string(slot));
        else
            storePreset(slot);
    });
    clearButton_.setup("Clear picture (Backspace)");
    clearButton_.addListener(this, &LiveControl::clearPicture);
    app_->addPanelRow(&recallRow_);
    app_->addPanelRow(&storeRow_);
    app_->addPanelRow(&clearButton_);
    showSlots();
    app_->rebuildPanels();
}

// Own presets plain, examples in the accent colour, empty slots dimmed.
void LiveControl::showSlots() {
    for (int slot = 1; slot <= presetSlots; ++slot) {
        const SlotState state = presetSlotState(dataFolder_, slot);
        const ofxButtonRow::Look look = state == SlotState::own       ? ofxButtonRow::Look::plain
                                        : state == SlotState::example ? ofxButtonRow::Look::accent
                                                                      : ofxButtonRow::Look::dimmed;
        recallRow_.setLook(slot, look);
        storeRow_.setLook(slot, look);
    }
}

bool LiveControl::keyPressed(int key) {
    if (!active()) return false;
    if (key == OF_KEY_F2 && midi_) {
        toggleLearn();
        return true;
    }
    if (key == OF_KEY_F7) {
        if (modulation_.tempo.tap(modulation_.now()))
            ofLogNotice() << "Tempo " << modulation_.tempo.bpm() << " BPM from the taps";
        return true;
    }
    if (key >= '1' && key <= '9') {
        const int slot = key - '0';
        if (ofGetKeyPressed(OF_KEY_CONTROL))
            storePreset(slot);
        else
            recallPreset(slot);
        return true;
    }
    return false;
}

void LiveControl::update(double frameSeconds) {
    if (!active()) return;
    modulation_.advance(frameSeconds);
    const long generation = modulation_.triggers.generation();
    for (size_t i : modulation_.triggers.due()) {
        if (modulation_.triggers.generation() != generation) break;
        ControlArg answer;
        bool answered = false;
        const Mistake mistake = run(modulation_.triggers.list()[i].command, &answer, &answered);
        if (mistake != Mistake::none)
            report(mistake, "trigger " + std::to_string(i) + " \"" + modulation_.triggers.list()[i].command.address +
                                "\": " + mistakeText(mistake));
    }
    modulationPanel_.update(*app_);
    if (modulationPanel_.takeTouched(&touched_, &touchedValue_)) {
        if (learn_.armed())
            learn_.setTarget(touched_, touchedValue_);
        else if (modulationPanel_.touchedCommand())
            runTouched();
    }
    if (osc_) reportReceiverTrouble();
    runQueued();
    if (midi_) takeMidi();
    if (morph_.step(modulation_.now(), modulation_.tempo.beat())) applyWhole(morph_.target());
    modulation_.apply(*app_);
    if (osc_ && osc_->hasFeedback()) sendFeedback();
}

void LiveControl::reportReceiverTrouble() {
    if (osc_->takeBadPackets() > 0)
        report(Mistake::badPacket, "ignored a malformed OSC packet");
    if (osc_->takeDropped() > 0)
        report(Mistake::flood, std::string("ignored ") + mistakeText(Mistake::flood));
    bool beyondNamed = false;
    osc_->takeRefused(&refusedHosts_, &beyondNamed);
    for (const std::string& host : refusedHosts_)
        ofLogWarning() << "OSC: refused messages from " << host
                       << " (only this computer and --osc-allow may control; --osc-allow " << host
                       << " lets it); further ones from it are ignored silently";
    if (beyondNamed)
        ofLogWarning() << "OSC: refused messages from " << ofNetSenderGate::namedAtMost
                       << " senders; further refused senders are not named";
}

void LiveControl::sendFeedback() {
    feedbackWatch_.look(*app_, &changes_);
    for (const ChangeWatch::Change& change : changes_) osc_->sendFeedback(*change.address, change.value);
    if (changes_.empty()) return;
    const std::string failure = osc_->takeFeedbackFailure();
    if (!failure.empty())
        ofLogWarning() << "OSC: feedback could not be sent (" << failure
                       << "); further failures are not said";
}

bool LiveControl::post(Command command) {
    if (queue_.push(std::move(command))) return true;
    return false;
}

void LiveControl::runQueued() {
    if (backlogNext_ >= backlog_.size()) {
        backlogNext_ = 0;
        if (!queue_.drain(&backlog_)) return;
    }
    const Clock::time_point start = Clock::now();
    batching_ = true;
    for (size_t done = 0, work = 0;
         backlogNext_ < backlog_.size() && done < commandsPerFrame && work < workPerFrame; ++done) {
        const Command& command = backlog_[backlogNext_++];
        ControlArg answer;
        bool answered = false;
        const Mistake mistake = run(command, &answer, &answered);
        work += 1 + (rebuildsChainPanel(command.address) ? app_->chain().size() : 0);
        if (panelStale_ && !stalePanelCounted_) {
            work += app_->chain().size(); // the rebuild the adds have made due
            stalePanelCounted_ = true;
        }
        if (answered && osc_ && !command.replyTo.empty())
            osc_->answer(command.replyTo, command.address, answer);
        if (mistake != Mistake::none)
            report(mistake, std::string("ignored ") + mistakeText(mistake) + " (\"" +
                                command.address + "\")");
        if (Clock::now() - start > timePerFrame) break;
    }
    batching_ = false;
    rebuildStalePanel();
    if (backlogNext_ >= backlog_.size()) {
        backlog_.clear();
        backlogNext_ = 0;
    }
}

void LiveControl::rebuildStalePanel() {
    if (!panelStale_) return;
    panelStale_ = false;
    stalePanelCounted_ = false;
    app_->rebuildPanels();
}

void LiveControl::report(Mistake mistake, const std::string& line) {
    bool& reported = reported_[static_cast<size_t>(mistake)];
    if (reported) return;
    reported = true;
    ofLogWarning() << "control: " << line << "; further ones of this kind are ignored silently";
}

Mistake LiveControl::run(const Command& command, ControlArg* answer, bool* answered) {
    *answered = false;
    const std::string& address = command.address;
    const std::vector<ControlArg>& args = command.args;
    if (address.compare(0, std::strlen(addressRoot), addressRoot) != 0)
        return Mistake::unknownAddress;
    const std::string name = address.substr(std::strlen(addressRoot));
    // Adds queued in a row rebuild the panel once; anything else may read it.
    if (name != "add") rebuildStalePanel();

    if (!labelPathOf(*app_, address).empty()) {
        ofxBaseGui* control = findControl(*app_, address);
        if (!control) return Mistake::unknownAddress;
        if (args.empty()) {
            double value = 0;
            bool isInteger = false;
            if (!readValue(control, &value, &isInteger)) return Mistake::unknownAddress;
            modulation_.nextValue(*app_, address, &value); // what the coming frame uses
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
    if (runChainCommand(name, args, &mistake)) return mistake;

    if (name == "chain/count" || (name.compare(0, 6, "chain/") == 0 && name.size() > 11 &&
                                  name.compare(name.size() - 5, 5, "/kind") == 0)) {
        if (!args.empty()) return Mistake::wrongType;
        if (name == "chain/count") {
            *answer = ControlArg::integer(static_cast<long long>(app_->chain().size()));
            *answered = true;
            return Mistake::none;
        }
        const std::string position = name.substr(6, name.size() - 11);
        size_t p = 0;
        for (char c : position) {
            if (c < '0' || c > '9' || position.size() > 9) return Mistake::unknownAddress;
            p = p * 10 + static_cast<size_t>(c - '0');
        }
        if (position.empty() || p >= app_->chain().size()) return Mistake::outOfRange;
        *answer = ControlArg::string(app_->chain()[p].name);
        *answered = true;
        return Mistake::none;
    }
    if (name == "clear") {
        // A touch surface's button also sends 0 on release: only a press clears.
        if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0]))) return Mistake::wrongType;
        if (args.size() == 1 && !std::isfinite(args[0].number)) return Mistake::notFinite;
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
        if (args.size() != 1 || !wholeNumber(args[0], &shown)) return numberMistake(args[0]);
        if (shown != 0 && shown != 1) return Mistake::outOfRange;
        app_->showPanels(shown != 0);
        return Mistake::none;
    }
    if (modulation::runModulationCommand(modulation_, *app_, name, args, answer, answered, &mistake))
        return mistake;
    if (name == "preset/morph" || name == "preset/next") return runPresetMove(name, args);
    if (name == "preset/store" || name == "preset/recall") {
        long slot = 0;
        if (args.size() != 1) return Mistake::wrongType;
        if (!wholeNumber(args[0], &slot)) return numberMistake(args[0]);
        if (slot < 1 || slot > presetSlots) return Mistake::outOfRange;
        if (name == "preset/store")
            storePreset(static_cast<int>(slot));
        else
            recallPreset(static_cast<int>(slot));
        return Mistake::none;
    }
    for (const auto& [commandName, handler] : commands_)
        if (commandName == name) return handler(args, answer, answered);
    return Mistake::unknownAddress;
}

void LiveControl::addCommand(const std::string& name, CommandHandler handler) {
    commands_.emplace_back(name, std::move(handler));
}

bool LiveControl::learnTarget(const std::string& address, const std::string& value) {
    if (!learn_.armed()) return false;
    learn_.setTarget(address, value);
    return true;
}

bool LiveControl::runChainCommand(const std::string& name, const std::vector<ControlArg>& args,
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

bool LiveControl::storePreset(int slot) {
    const std::string path = presetPath(dataFolder_, slot);
    begin();
    dataFolderHold_.hold(dataFolder_, true);
    if (!dataFolderHold_.writable()) {
        ofLogError() << "Preset " << slot << " not stored: " << dataFolderHold_.readOnlyReason();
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

bool LiveControl::recallPreset(int slot) {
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
bool LiveControl::recallExample(int slot) {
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

void LiveControl::clearPicture() { app_->clearPicture(); }

void LiveControl::drawPanels() {
    if (!active() || !app_->panelsShown()) return;
    modulationPanel_.draw(app_->controlPanelWidth(), 0);
}

bool LiveControl::loadPresetFile(const std::string& path) {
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
void LiveControl::applyWhole(const Preset& preset) {
    // The moved controls go back to their bases first, so what the preset leaves out keeps the
    // performer's value; the new routes take their bases from the preset's values.
    morph_.cancel(); // a recall ends a morph under way
    modulation_.routes.clear();
    applyPreset(*app_, preset);
    modulation::applyModulation(modulation_, preset.modulation);
    map_.dropKnobs(); // knobs take over softly from the recalled values
}

Preset LiveControl::captureWhole() const {
    Preset preset = capturePreset(*app_);
    const modulation::Routes& routes = modulation_.routes;
    for (auto& [address, value] : preset.field) routes.base(address, &value);
    for (size_t i = 0; i < preset.chain.size(); ++i)
        for (auto& [leaf, value] : preset.chain[i].values)
            routes.base(std::string(addressRoot) + "chain/" + std::to_string(i) + "/" + leaf, &value);
    preset.modulation = modulation::captureModulation(modulation_);
    return preset;
}

// The Modulation panel's "Next preset": its command, with the morph's length when it has one.
void LiveControl::runTouched() {
    Command command{touched_, {}, {}};
    if (!touchedValue_.empty()) command.args.push_back(ControlArg::string(touchedValue_));
    ControlArg answer;
    bool answered = false;
    run(command, &answer, &answered);
}

// A morph reads the slot as a recall would (the performer's own, else its example) and glides
// there; "next" takes the slot after the last one recalled that holds a preset.
Mistake LiveControl::runPresetMove(const std::string& name, const std::vector<ControlArg>& args) {
    int slot = 0;
    modulation::MorphLength length;
    modulation::NextMove move = modulation::NextMove::morph;
    const Mistake mistake = name == "preset/morph" ? modulation::morphArgsOf(args, presetSlots, &slot, &length)
                                                   : modulation::nextArgsOf(args, &move, &length);
    if (mistake != Mistake::none || move == modulation::NextMove::none) return mistake;
    if (slot == 0) {
        for (int i = 1; i <= presetSlots && slot == 0; ++i) {
            const int candidate = (lastSlot_ + i - 1) % presetSlots + 1;
            if (presetSlotState(dataFolder_, candidate) != SlotState::empty) slot = candidate;
        }
        if (slot == 0) {
            ofLogWarning() << "No next preset: every slot is empty; nothing was changed";
            return Mistake::none;
        }
        if (move == modulation::NextMove::recall) return recallPreset(slot), Mistake::none;
    }
    Preset preset;
    std::string problem;
    if (!readPresetFile(presetPath(dataFolder_, slot), &preset, &problem) &&
        !(presetSlotState(dataFolder_, slot) == SlotState::example &&
          presetFromXml(examplePresets[slot - 1].xml, &preset, &problem))) {
        ofLogWarning() << "Preset " << slot << " not morphed to: " << problem << "; nothing was changed";
        return Mistake::none;
    }
    morph_.start(*app_, modulation_.routes, preset, slot, length, modulation_.now(), modulation_.tempo.beat());
    lastSlot_ = slot;
    ofLogNotice() << "Preset " << slot << ": morphing over " << length.amount << (length.inBeats ? " beats" : " s");
    return Mistake::none;
}

} // namespace control
