/*
 * Brings OSC, MIDI, triggers and panel buttons together on the main thread and runs their commands
 * through one ControlCommands object. update() works in a fixed order: modulation clock, due
 * triggers, a touch on the Modulation panel, queued commands, MIDI, preset morph, routes, and last
 * the OSC feedback. Queued commands pass from queue_ to backlog_, which may take several frames to
 * empty. setup() must come first, and the data folder is taken in begin(), which folderToWrite()
 * calls itself.
 */
#include "LiveControl.h"

#include <chrono>
#include <utility>

#include "OscControl.h"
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
// Tested before each command, so the last one may overshoot. If each edit costs 101 units (one
// rebuild of 100 records), 40 edits make 4040, the 41st still runs and brings the sum to 4141, and
// the rest wait.
constexpr size_t workPerFrame = 4096;
constexpr auto timePerFrame = std::chrono::milliseconds(2);

} // namespace

// Defined here because the unique_ptr to OscControl needs the full type, which the header only
// forward declares.
LiveControl::LiveControl() = default;
// The MIDI threads stop before the state they feed goes.
LiveControl::~LiveControl() = default;

bool LiveControl::setup(Instrument& app, const RunOptions& options) {
    app_ = &app;
    dataFolder_ = ofDataFolder();
    commands_.setup(app, modulation_, slots_);
    slots_.setup(app, modulation_, dataFolder_,
                 {[this]() -> DataFolder& { return folderToWrite(); },
                  [this](const std::string& address, const std::string& value) {
                      return midi_.learnTarget(address, value);
                  },
                  [this] { midi_.rearmTakeover(); }});
    clearButton_.setup("Clear picture (Backspace)");
    clearButton_.addListener(this, &LiveControl::clearPicture);
    app.addPanelRow(&clearButton_);
    app.rebuildPanels();
    modulationPanel_.setup(modulation_, app);
    // Feedback alone needs the OSC object too, so it is made even without a listening port. With
    // neither, osc_ stays null, which the later steps test.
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
    return midi_.setup(app, modulation_, options, dataFolder_,
                       {[this](const Command& command) {
                            // A MIDI message has no sender to reply to, so a query's answer is
                            // dropped and only the mistake goes back.
                            ControlArg answer;
                            bool answered = false;
                            return run(command, &answer, &answered);
                        },
                        [this](Mistake mistake, const std::string& line) { report(mistake, line); },
                        [this]() -> DataFolder& { return folderToWrite(); },
                        [this](const std::string& address) {
                            return modulation_.routes.holdsWritten(address) || slots_.morphHolds(address);
                        }});
}

void LiveControl::begin() {
    if (begun_ || !active()) return;
    begun_ = true;
    dataFolderHold_.hold(dataFolder_, midi_.keepsMapAtBegin());
    midi_.begin(dataFolderHold_);
}

DataFolder& LiveControl::folderToWrite() {
    begin();
    // begin() may have asked for the folder without leave to create it. The caller is about to
    // write, so it is asked for again with that leave.
    dataFolderHold_.hold(dataFolder_, true);
    return dataFolderHold_;
}

void LiveControl::tapTempo() {
    if (modulation_.tempo.tap(modulation_.now()))
        ofLogNotice() << "Tempo " << modulation_.tempo.bpm() << " BPM from the taps";
}

void LiveControl::update(double frameSeconds) {
    if (!active()) return;
    modulation_.advance(frameSeconds);
    const long generation = modulation_.triggers.generation();
    for (size_t i : modulation_.triggers.due()) {
        // The indexes in due() belong to the trigger list of this generation. When a command run
        // here changes the generation, the triggers left over are not run in this frame.
        if (modulation_.triggers.generation() != generation) break;
        ControlArg answer;
        bool answered = false;
        const Mistake mistake = run(modulation_.triggers.list()[i].command, &answer, &answered);
        if (mistake != Mistake::none)
            report(mistake, "trigger " + std::to_string(i) + " \"" + modulation_.triggers.list()[i].command.address +
                                "\": " + mistakeText(mistake));
    }
    modulationPanel_.update(*app_);
    // The order of the tests matters: while learn is armed, learnTarget() takes the touch as its
    // target and returns true, so the button's command does not run as well.
    if (modulationPanel_.takeTouched(&touched_, &touchedValue_) && !midi_.learnTarget(touched_, touchedValue_) &&
        modulationPanel_.touchedCommand())
        runTouched();
    if (osc_) reportReceiverTrouble();
    runQueued();
    midi_.take();
    slots_.stepMorph();
    // Routes come after the commands and the morph, so they work on this frame's settled values,
    // and the feedback below looks at the result.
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
    // The queue is drained only once the backlog is used up, which keeps the commands in order.
    // For example, 600 cheap commands run as 256, 256 and 88 over three frames if time allows;
    // newer ones wait in queue_ meanwhile.
    if (backlogNext_ >= backlog_.size()) {
        backlogNext_ = 0;
        if (!queue_.drain(&backlog_)) return;
    }
    const Clock::time_point start = Clock::now();
    commands_.startBatch();
    for (size_t done = 0, work = 0;
         backlogNext_ < backlog_.size() && done < commandsPerFrame && work < workPerFrame; ++done) {
        const Command& command = backlog_[backlogNext_++];
        ControlArg answer;
        bool answered = false;
        const Mistake mistake = run(command, &answer, &answered);
        work += commands_.workOf(command.address);
        // Queries and refused commands do not count as acting, and neither do triggers or MIDI,
        // which do not pass through this loop.
        if (!answered && mistake == Mistake::none) acted_ = true;
        if (answered && osc_ && !command.replyTo.empty())
            osc_->answer(command.replyTo, command.address, answer);
        if (mistake != Mistake::none)
            report(mistake, std::string("ignored ") + mistakeText(mistake) + " (\"" +
                                command.address + "\")");
        // Looked at after the command, so at least one runs per frame and a slow one cannot stall
        // the backlog for good.
        if (Clock::now() - start > timePerFrame) break;
    }
    commands_.endBatch();
    if (backlogNext_ >= backlog_.size()) {
        backlog_.clear();
        backlogNext_ = 0;
    }
}

void LiveControl::report(Mistake mistake, const std::string& line) {
    // There is one flag per kind, shared by the sources and not reset here: a flood reported from
    // MIDI also silences a later one from OSC.
    bool& reported = reported_[static_cast<size_t>(mistake)];
    if (reported) return;
    reported = true;
    ofLogWarning() << "control: " << line << "; further ones of this kind are ignored silently";
}

Mistake LiveControl::run(const Command& command, ControlArg* answer, bool* answered) {
    return commands_.run(command, answer, answered);
}

void LiveControl::clearPicture() { app_->clearPicture(); }

// The Modulation panel's "Next preset": its command, with the morph's length when it has one.
void LiveControl::runTouched() {
    Command command{touched_, {}, {}};
    if (!touchedValue_.empty()) command.args.push_back(ControlArg::string(touchedValue_));
    ControlArg answer;
    bool answered = false;
    run(command, &answer, &answered);
}

void LiveControl::drawPanels() {
    if (!active() || !app_->panelsShown()) return;
    modulationPanel_.draw(app_->controlPanelWidth(), 0);
}

} // namespace control
