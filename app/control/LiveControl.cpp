#include "LiveControl.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "AddressSpace.h"
#include "OscControl.h"
#include "Presets.h"
#include "ofDataPath.h"

namespace control {

namespace {

using Clock = std::chrono::steady_clock;

// What one frame may spend on queued commands; the rest waits for the next frame, so a flood
// never delays a frame by more than this.
constexpr size_t commandsPerFrame = 256;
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
LiveControl::~LiveControl() = default;

bool LiveControl::setup(ofApp& app, const RunOptions& options) {
    app_ = &app;
    dataFolder_ = ofDataFolder();
    addPanelControls();
    if (options.oscPort != 0 || !options.oscFeedback.empty()) {
        osc_ = std::make_unique<OscControl>();
        std::string error;
        if (!osc_->setup(options.oscPort, options.oscFeedback, &queue_, &error)) {
            ofLogError() << error;
            return false;
        }
        if (options.oscPort != 0) ofLogNotice() << "OSC: listening on UDP port " << options.oscPort;
    }
    return true;
}

void LiveControl::addPanelControls() {
    recallRow_.setup("Recall", presetSlots);
    storeRow_.setup("Store", presetSlots);
    recallRow_.addListener([this](int& slot) { recallPreset(slot); });
    storeRow_.addListener([this](int& slot) { storePreset(slot); });
    app_->panelExtras.push_back(&recallRow_);
    app_->panelExtras.push_back(&storeRow_);
    app_->rebuildGui();
}

bool LiveControl::keyPressed(int key) {
    if (!active()) return false;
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

void LiveControl::update() {
    if (!active()) return;
    if (osc_) reportReceiverTrouble();
    runQueued();
    if (osc_ && osc_->hasFeedback()) sendFeedback();
}

void LiveControl::reportReceiverTrouble() {
    if (osc_->takeBadPackets() > 0)
        report(Mistake::badPacket, "ignored a malformed OSC packet");
    if (osc_->takeDropped() > 0)
        report(Mistake::flood, std::string("ignored ") + mistakeText(Mistake::flood));
}

void LiveControl::sendFeedback() {
    feedbackWatch_.look(*app_, &changes_);
    for (const ChangeWatch::Change& change : changes_) osc_->sendFeedback(*change.address, change.value);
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
    for (size_t done = 0; backlogNext_ < backlog_.size() && done < commandsPerFrame; ++done) {
        const Command& command = backlog_[backlogNext_++];
        ControlArg answer;
        bool answered = false;
        const Mistake mistake = run(command, &answer, &answered);
        if (answered && osc_ && !command.replyTo.empty())
            osc_->answer(command.replyTo, command.address, answer);
        if (mistake != Mistake::none)
            report(mistake, std::string("ignored ") + mistakeText(mistake) + " (\"" +
                                command.address + "\")");
        if (Clock::now() - start > timePerFrame) break;
    }
    if (backlogNext_ >= backlog_.size()) {
        backlog_.clear();
        backlogNext_ = 0;
    }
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

    if (!labelPathOf(*app_, address).empty()) {
        ofxBaseGui* control = findControl(*app_, address);
        if (!control) return Mistake::unknownAddress;
        if (args.empty()) {
            double value = 0;
            bool isInteger = false;
            if (!readValue(control, &value, &isInteger)) return Mistake::unknownAddress;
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
            *answer = ControlArg::integer(static_cast<long long>(app_->effectChain.size()));
            *answered = true;
            return Mistake::none;
        }
        const std::string position = name.substr(6, name.size() - 11);
        size_t p = 0;
        for (char c : position) {
            if (c < '0' || c > '9' || position.size() > 9) return Mistake::unknownAddress;
            p = p * 10 + static_cast<size_t>(c - '0');
        }
        if (position.empty() || p >= app_->effectChain.size()) return Mistake::outOfRange;
        *answer = ControlArg::string(app_->effectChain[p].name);
        *answered = true;
        return Mistake::none;
    }
    if (name == "clear") {
        // A touch surface's button also sends 0 on release: only a press clears.
        if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0]))) return Mistake::wrongType;
        if (args.size() == 1 && args[0].number == 0) return Mistake::none;
        app_->resetPending = true;
        return Mistake::none;
    }
    if (name == "panels") {
        if (args.empty()) {
            *answer = ControlArg::integer(app_->hideGui ? 0 : 1);
            *answered = true;
            return Mistake::none;
        }
        long shown = 0;
        if (args.size() != 1 || !wholeNumber(args[0], &shown)) return numberMistake(args[0]);
        if (shown != 0 && shown != 1) return Mistake::outOfRange;
        app_->hideGui = shown == 0;
        return Mistake::none;
    }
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
    return Mistake::unknownAddress;
}

bool LiveControl::runChainCommand(const std::string& name, const std::vector<ControlArg>& args,
                                  Mistake* mistake) {
    if (name == "add") {
        if (args.size() != 1 || args[0].type != ControlArg::TEXT) {
            *mistake = Mistake::wrongType;
        } else {
            const EffectKind kind = kindOfAddressName(args[0].text);
            if (kind == UNSET)
                *mistake = Mistake::outOfRange;
            else
                app_->addEffect(kind);
        }
        return true;
    }
    if (name == "delete") {
        long position = 0;
        if (args.size() != 1) {
            *mistake = Mistake::wrongType;
        } else if (!wholeNumber(args[0], &position)) {
            *mistake = numberMistake(args[0]);
        } else if (position < 0 || static_cast<size_t>(position) >= app_->effectChain.size()) {
            *mistake = Mistake::outOfRange;
        } else {
            // As "Delete V1" with V1 at that position.
            app_->v1Slider = static_cast<int>(position);
            app_->deleteEffect();
        }
        return true;
    }
    if (name == "swap") {
        long p = 0, q = 0;
        if (args.size() != 2) {
            *mistake = Mistake::wrongType;
        } else if (!wholeNumber(args[0], &p) || !wholeNumber(args[1], &q)) {
            *mistake = numberMistake(wholeNumber(args[0], &p) ? args[1] : args[0]);
        } else if (p < 0 || q < 0 || static_cast<size_t>(p) >= app_->effectChain.size() ||
                   static_cast<size_t>(q) >= app_->effectChain.size()) {
            *mistake = Mistake::outOfRange;
        } else {
            // As "Swap V1 and V2" with V1 and V2 at those positions.
            app_->v1Slider = static_cast<int>(p);
            app_->v2Slider = static_cast<int>(q);
            app_->swapEffects();
        }
        return true;
    }
    return false;
}

bool LiveControl::storePreset(int slot) {
    const std::string path = presetPath(dataFolder_, slot);
    std::string problem;
    if (!writePresetFile(path, capturePreset(*app_), &problem)) {
        ofLogError() << "Preset " << slot << " not stored: " << problem;
        return false;
    }
    ofLogNotice() << "Preset " << slot << " stored in " << path;
    return true;
}

bool LiveControl::recallPreset(int slot) {
    Preset preset;
    std::string problem;
    if (!readPresetFile(presetPath(dataFolder_, slot), &preset, &problem)) {
        ofLogWarning() << "Preset " << slot << " not recalled: " << problem
                       << "; nothing was changed";
        return false;
    }
    applyPreset(*app_, preset);
    ofLogNotice() << "Preset " << slot << " recalled";
    return true;
}

bool LiveControl::loadPresetFile(const std::string& path) {
    Preset preset;
    std::string problem;
    if (!readPresetFile(path, &preset, &problem)) {
        ofLogError() << "--preset \"" << path << "\": " << problem << "; nothing was changed";
        return false;
    }
    applyPreset(*app_, preset);
    return true;
}

} // namespace control
