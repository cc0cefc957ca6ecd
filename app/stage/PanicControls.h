#pragma once
// The performer's two emergency controls over what the audience sees: blackout (F5) and
// freeze (F6), also /kelvane/blackout and /kelvane/freeze, and panel buttons that MIDI learn
// can bind. Each is marked on the control window while on; neither touches the field, the
// chain or the panels, so recalls, clears and chain edits leave them as they are.
#include "Instrument.h"
#include "LiveControl.h"
#include "ofxGui.h"
#include "output/OutputPicture.h"

namespace stage {

class PanicControls {
  public:
    PanicControls() = default;
    ~PanicControls();
    PanicControls(const PanicControls&) = delete;
    PanicControls& operator=(const PanicControls&) = delete;

    void setup(Instrument& app, OutputPicture& output, bool window);
    // The OSC addresses and, on the control panel, the two buttons (live control only).
    void addControls(control::LiveControl& live);
    void close();

    // F5 and F6 (Session's keys), the buttons, the addresses.
    void toggleBlackout();
    void toggleFreeze();

  private:
    // While MIDI learn is armed a button is a target to bind, not an action.
    void blackoutClicked();
    void freezeClicked();
    void drawMarks() const;

    Instrument* app_ = nullptr;
    OutputPicture* output_ = nullptr;
    control::LiveControl* live_ = nullptr;
    ofxButton blackoutButton_;
    ofxButton freezeButton_;
    int overlay_ = -1;
};

} // namespace stage
