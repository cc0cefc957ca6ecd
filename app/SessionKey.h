#pragma once
// One row of the keys a run adds to the instrument's letter keys (Session::keys()): the table
// that the key presses, --help and the README's key table all follow.
#include <climits>

class Session;

// When a row takes its key; at other times the key goes on down the table.
enum class KeyWhen { always, window, replayingInWindow, liveControl, midi };

// Whether Ctrl must be held for the row, must not be, or does not matter.
enum class KeyCtrl { any, held, notHeld };

struct SessionKey {
    const char* name; // as --help and the README write it: "F5", "Ctrl+1-9"
    int first;        // the key codes it covers, first to last
    int last;
    KeyCtrl ctrl;
    KeyWhen when;
    const char* help; // what it does, as --help says it after the when
    // Does it; false when the key goes on down the table afterwards (the replay's take-over).
    bool (*action)(Session& session, int key);

    bool covers(int key) const { return key >= first && key <= last; }
};

// Every key code: a row for whatever key comes.
constexpr int anyKeyFirst = INT_MIN;
constexpr int anyKeyLast = INT_MAX;
