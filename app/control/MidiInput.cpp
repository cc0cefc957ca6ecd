/*
 * Turns controller messages into commands by way of the MIDI map, and lets learn add bindings to
 * that map. take() runs between frames and passes each queued message to handle(), which sends
 * clock bytes to the tempo, gives a message to learn while it is armed, and otherwise looks up its
 * binding. A CC goes on to moveKnob(), a note to runBinding(), and both act through hooks_.run.
 * setup() must come first, since it sets the hooks and pointers the others use.
 */
#include "MidiInput.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include "AddressSpace.h"
#include "ControlCommands.h"
#include "MidiControl.h"
#include "ModulationCommands.h"
#include "ofLog.h"
#include "ofNumberText.h"

namespace control {

MidiInput::MidiInput() = default;
// The MIDI threads stop before the state they feed goes.
MidiInput::~MidiInput() = default;

bool MidiInput::setup(Instrument& app, modulation::Modulation& modulation, const RunOptions& options,
                      const std::string& dataFolder, Hooks hooks) {
    app_ = &app;
    modulation_ = &modulation;
    hooks_ = std::move(hooks);
    mapPath_ = (std::filesystem::path(dataFolder) / "midi-map.xml").string();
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
        // Unlike a bad --midi-map file, a damaged map here does not stop the run: mapDamaged_ just
        // keeps finishLearning() from saving.
        if (!map_.load(mapPath_, &problem)) {
            ofLogError() << "MIDI map not loaded: " << problem
                         << "; it stays as it is and learning will not write over it";
            mapDamaged_ = true;
        }
    }
    // The map is read even without MIDI. midi_ stays null then, which makes take() and
    // toggleLearn() do nothing.
    if (!options.midi) return true;
    midi_ = std::make_unique<MidiControl>();
    midi_->setup(options.midiName); // without a MIDI system it says so once; the run goes on
    learnButton_.setup("MIDI learn (F2)");
    learnButton_.addListener(this, &MidiInput::toggleLearn);
    app_->addPanelRow(&learnButton_);
    app_->rebuildPanels();
    return true;
}

void MidiInput::begin(const DataFolder& folder) {
    std::string problem;
    // Whether the folder is writable is tested before saving, so a read-only folder causes neither
    // a write nor an error line here.
    if (keepMapAtBegin_ && folder.writable() && !map_.save(mapPath_, &problem))
        ofLogError() << "MIDI map not kept: " << problem;
}

void MidiInput::toggleLearn() {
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

bool MidiInput::learnTarget(const std::string& address, const std::string& value) {
    if (!learn_.armed()) return false;
    learn_.setTarget(address, value);
    return true;
}

void MidiInput::take() {
    if (!midi_) return;
    if (midi_->takeDropped() > 0)
        hooks_.report(Mistake::flood, std::string("ignored MIDI ") + mistakeText(Mistake::flood));
    if (midi_->takeNews(&news_))
        for (const std::string& line : news_) ofLogNotice() << line;
    if (midi_->take(&messages_))
        for (const ofxMidiMessage& message : messages_) handle(message);
    if (learn_.armed()) {
        learn_.look(*app_, hooks_.movedByModulation);
        // Learning needs a target and a source, in either order. handle() checks after a source
        // arrives; this check catches a target that look() found or learnTarget() set.
        if (learn_.complete()) finishLearning();
    }
}

void MidiInput::handle(const ofxMidiMessage& message) {
    // MIDI clock, start, continue and stop drive the tempo.
    if (message.size == 1 && message.bytes[0] >= 0xF8) {
        modulation_->tempo.midiRealtime(message.bytes[0], message.seconds);
        return;
    }
    // Only whole channel messages: a running-status fragment, SysEx or a clock byte is none.
    if (message.size != 3 || (message.bytes[0] & 0x80) == 0) return;
    // The upper half of the first byte is the message type, the lower half the channel counted
    // from 0. For example, B2 07 40 is CC 7 on channel 3 with value 64.
    const int type = message.bytes[0] & 0xF0;
    const int channel = (message.bytes[0] & 0x0F) + 1;
    const int number = message.bytes[1] & 0x7F;
    const int value = message.bytes[2] & 0x7F;
    const bool isCc = type == 0xB0;
    // By MIDI convention a note-on with velocity 0 is a note-off, so letting go of a pad sends
    // nothing.
    const bool isNoteOn = type == 0x90 && value > 0;
    if (!isCc && !isNoteOn) return;
    const MidiBinding::Kind kind = isCc ? MidiBinding::cc : MidiBinding::note;
    // While learn is armed the message goes no further, so the knob being learned does not also
    // move what it was bound to before.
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

void MidiInput::moveKnob(MidiBinding& binding, int cc) {
    ofxBaseGui* control =
        labelPathOf(*app_, binding.address).empty() ? nullptr : findControl(*app_, binding.address);
    double min = 0, max = 0, current = 0;
    bool isInteger = false;
    const bool onModulation = !control && modulation::knobRange(*modulation_, *app_, binding.address, &min, &max,
                                                                &current, &isInteger);
    // Going from 60 to 70 runs the command once; 70 to 80 does not, as the knob must first fall
    // below 64 again.
    if (!onModulation && (!control || !readRange(control, &min, &max))) {
        // A knob on a command acts as a button: when it rises through the middle.
        const bool pressed = cc >= 64 && binding.lastCc < 64;
        binding.lastCc = cc;
        if (pressed) runBinding(binding);
        return;
    }
    if (!binding.pickedUp) {
        if (!onModulation) readValue(control, &current, &isInteger);
        // The control's present value on the knob's 0 to 127 scale: 5 in a range of 0 to 10 is
        // 63.5. A knob going from 20 to 40 is ignored, but from 40 to 70 it passes 63.5 and takes
        // over. An empty range counts as 0, which avoids dividing by zero.
        const double at = max > min ? (current - min) / (max - min) * 127.0 : 0.0;
        const int last = binding.lastCc;
        // Passing the value counts in both directions, because a fast knob may skip the values
        // close to it. A negative last means there is no earlier position to have come from.
        const bool crossed = last >= 0 && ((last <= at && at <= cc) || (cc <= at && at <= last));
        binding.lastCc = cc;
        if (!crossed && std::fabs(cc - at) > 1.0) return;
        binding.pickedUp = true;
    }
    binding.lastCc = cc;
    // The ends are exact: 0 gives min and 127 gives max. In a range of 0 to 10, 64 gives about
    // 5.04, which is rounded to 5 for a whole-number modulation value.
    const double value = min + (max - min) * cc / 127.0;
    hooks_.run({binding.address, {ControlArg::real(onModulation && isInteger ? std::round(value) : value)}, {}});
}

void MidiInput::runBinding(const MidiBinding& binding) {
    Command command;
    command.address = binding.address;
    // A binding without a value sends the integer 1, "0.5" is sent as a number, and text such as
    // "trails" as a string.
    if (binding.value.empty()) {
        command.args.push_back(ControlArg::integer(1));
    } else {
        double number = 0;
        if (ofParseNumber(binding.value, &number))
            command.args.push_back(ControlArg::real(number));
        else
            command.args.push_back(ControlArg::string(binding.value));
    }
    const Mistake mistake = hooks_.run(command);
    if (mistake != Mistake::none)
        hooks_.report(mistake, std::string("ignored ") + mistakeText(mistake) + " (\"" +
                                   command.address + "\", from MIDI)");
}

void MidiInput::finishLearning() {
    const MidiBinding binding = learn_.binding(*app_);
    // Bound before any saving is tried, so the binding works in this run even when the file cannot
    // be written.
    map_.bind(binding);
    learn_.disarm();
    learnButton_.setName("MIDI learn (F2)");
    // This may begin the run, which can itself save the map, so the new binding has to be in it by
    // now.
    const DataFolder& folder = hooks_.folderToWrite();
    std::string problem;
    if (!folder.writable())
        ofLogError() << "MIDI map not saved: " << folder.readOnlyReason()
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

} // namespace control
