#pragma once
// Safe on stage: what keeps a show from ending or going wrong unseen. The Escape guard, the
// blackout and freeze over what leaves the instrument, the control window's marks of them and
// its status line.
#include "EscapeGuard.h"
#include "Instrument.h"
#include "LiveControl.h"
#include "PanicControls.h"
#include "RunOptions.h"
#include "StatusLine.h"
#include "ofxGui.h"
#include "output/OutputPicture.h"
#include "output/Streams.h"
#include "output/Takes.h"

namespace stage {

class Stage {
  public:
    // Right after the instrument's setup, before the output window opens.
    void setup(Instrument& app, const RunOptions& options, const Takes& takes, const Streams& streams);
    // Once live control is set up: the OSC addresses and panel buttons when it is active.
    void addControls(control::LiveControl& live);
    void close();

    // F3 (in a window), F5 and F6 (Session's keys).
    void toggleStatusLine();
    void toggleBlackout() { panic_.toggleBlackout(); }
    void toggleFreeze() { panic_.toggleFreeze(); }
    // Once a frame: the last whole frame's parts (ms), for the status line.
    void addFrame(double period, double sourceWait, double update, double draw, double present);

    // What the output window draws.
    const OutputPicture& output() const { return output_; }
    // Once a frame: the picture the takes and streams get (the live one unless the performer
    // chose blackout or freeze).
    const ofPixels& outgoing(const ofPixels& live);

  private:
    // A take or a stream runs, or the output window is open.
    bool showOn() const;

    const Takes* takes_ = nullptr;
    const Streams* streams_ = nullptr;
    EscapeGuard escapeGuard_;
    OutputPicture output_;
    PanicControls panic_;
    StatusLine statusLine_;
    bool window_ = false;
};

} // namespace stage
