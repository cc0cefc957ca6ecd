// Session's keys: the table of the keys a run adds to the instrument's letter keys, the key
// presses that follow it, and the --help section made from it.
#include <sstream>

#include "Session.h"
#include "SessionKey.h"

// Tried in this order, before the instrument's own keys: a row that takes a key ends the
// search, except the replay's take-over, after which the key does what it does live. The stage
// keys take function keys: the letters belong to the instrument's key table.
const std::vector<SessionKey>& Session::keys() {
    // Built on the first call and shared by the key presses and the help. The order of rows
    // matters: "any other key" covers every code, so while replaying in a window, F11, F9, F3, F5,
    // F6 and Space work without ending the replay only because they stand above it. The rows below
    // it are reached after the take-over. The actions capture nothing, so they convert to plain
    // function pointers, and being written inside a member function they may use the session's
    // private members.
    static const std::vector<SessionKey> table = {
        {"F11", OF_KEY_F11, OF_KEY_F11, KeyCtrl::any, KeyWhen::always,
         "the control window fullscreen on its monitor, and back",
         [](Session&, int) {
             ofToggleFullscreen();
             return true;
         }},
        {"F9", OF_KEY_F9, OF_KEY_F9, KeyCtrl::any, KeyWhen::window,
         "start a take, or end it (into --record-dir)",
         [](Session& session, int) {
             session.toggleTake();
             return true;
         }},
        {"F3", OF_KEY_F3, OF_KEY_F3, KeyCtrl::any, KeyWhen::window, "show or hide the status line",
         [](Session& session, int) {
             session.stage.toggleStatusLine();
             return true;
         }},
        {"F5", OF_KEY_F5, OF_KEY_F5, KeyCtrl::any, KeyWhen::always,
         "blackout: the output window, takes and streams fade to black, and back",
         [](Session& session, int) {
             session.stage.toggleBlackout();
             return true;
         }},
        {"F6", OF_KEY_F6, OF_KEY_F6, KeyCtrl::any, KeyWhen::always,
         "freeze: the output window, takes and streams hold their picture, and let go",
         [](Session& session, int) {
             session.stage.toggleFreeze();
             return true;
         }},
        {"Space", ' ', ' ', KeyCtrl::any, KeyWhen::replayingInWindow, "pause, and go on",
         [](Session& session, int) {
             session.replay.togglePause();
             return true;
         }},
        {"any other key", anyKeyFirst, anyKeyLast, KeyCtrl::any, KeyWhen::replayingInWindow,
         "take the replay over, then the key does what it does live",
         [](Session& session, int) {
             session.takeOverReplay();
             // False sends the same key on to the rows below: with live control active, a plain 3
             // first takes the replay over, then recalls preset 3.
             return false;
         }},
        {"Backspace", OF_KEY_BACKSPACE, OF_KEY_BACKSPACE, KeyCtrl::any, KeyWhen::always,
         "clear the picture to black, the chain and the sliders untouched",
         [](Session& session, int) {
             session.clearPicture(); // as /kelvane/clear
             return true;
         }},
        {"F2", OF_KEY_F2, OF_KEY_F2, KeyCtrl::any, KeyWhen::midi, "arm MIDI learn, or disarm it",
         [](Session& session, int) {
             session.liveControl.toggleLearn();
             return true;
         }},
        {"F7", OF_KEY_F7, OF_KEY_F7, KeyCtrl::any, KeyWhen::liveControl,
         "tap the tempo (four taps or more set it)",
         [](Session& session, int) {
             session.liveControl.tapTempo();
             return true;
         }},
        {"Ctrl+1-9", '1', '9', KeyCtrl::held, KeyWhen::liveControl, "store preset 1 to 9",
         [](Session& session, int key) {
             // The row covers only '1' to '9', so the difference is the preset number itself: '7'
             // gives 7.
             session.liveControl.storePreset(key - '0');
             return true;
         }},
        {"1-9", '1', '9', KeyCtrl::notHeld, KeyWhen::liveControl, "recall preset 1 to 9",
         [](Session& session, int key) {
             session.liveControl.recallPreset(key - '0');
             return true;
         }},
    };
    return table;
}

// The conditions are read at the moment the row is tried, so an action that ran earlier for the
// same key can change whether a later row applies.
bool Session::keyApplies(const SessionKey& row, int key) const {
    if (!row.covers(key)) return false;
    switch (row.when) {
    case KeyWhen::always: break;
    case KeyWhen::window:
        if (options.headless) return false;
        break;
    case KeyWhen::replayingInWindow:
        if (!replay.isOn() || options.headless) return false;
        break;
    case KeyWhen::liveControl:
        if (!liveControl.active()) return false;
        break;
    case KeyWhen::midi:
        if (!liveControl.active() || !liveControl.midiOpen()) return false;
        break;
    }
    if (row.ctrl == KeyCtrl::any) return true;
    // Both sides are booleans: with Ctrl up, a notHeld row compares false with false and applies,
    // while a held row compares false with true and does not.
    return ofGetKeyPressed(OF_KEY_CONTROL) == (row.ctrl == KeyCtrl::held);
}

// The keys given on the command line come through here too, from prepareRun(), so they obey the
// same order and conditions as pressed ones.
void Session::keyPressed(int key) {
    for (const SessionKey& row : keys())
        if (keyApplies(row, key) && row.action(*this, key)) return;
    ofApp::keyPressed(key);
}

namespace {

const char* whenText(KeyWhen when) {
    switch (when) {
    case KeyWhen::always: return "";
    case KeyWhen::window: return "in a window: ";
    case KeyWhen::replayingInWindow: return "replaying in a window: ";
    case KeyWhen::liveControl: return "with live control: ";
    case KeyWhen::midi: return "with --midi: ";
    }
    return "";
}

} // namespace

// As the options are written: the name in a column of its own, the text wrapped within 80
// columns under its start.
std::string Session::keysHelp() {
    constexpr size_t textColumn = 22;
    constexpr size_t width = 80;
    std::string help = "Keys (besides the letter keys of the README's \"Keys\"), tried in this order:\n";
    for (const SessionKey& row : keys()) {
        std::string line = "  " + std::string(row.name);
        // "  F5" has 4 characters and gets 18 spaces. A name that reaches the column already still
        // gets one space, which also keeps the subtraction from going below zero.
        line += line.size() < textColumn ? std::string(textColumn - line.size(), ' ') : " ";
        // Reading word by word drops the blank at the end of the when text; the loop puts single
        // spaces back.
        std::istringstream words(std::string(whenText(row.when)) + row.help);
        bool first = true;
        for (std::string word; words >> word; first = false) {
            // A line may fill all 80 columns: at 70 characters a word of 9 still fits, one of 10
            // wraps. The first word after a break is never tested, so an overlong word gets a line
            // of its own instead of leaving an empty one.
            if (!first && line.size() + 1 + word.size() > width) {
                help += line + "\n";
                line = std::string(textColumn, ' ');
                // Holds for this word only, to leave out its leading space; the loop's own step
                // sets it back to false.
                first = true;
            }
            if (!first) line += ' ';
            line += word;
        }
        help += line + "\n";
    }
    return help;
}
