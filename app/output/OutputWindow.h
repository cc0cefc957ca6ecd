#pragma once
// The picture alone on a second screen (a projector): a fullscreen window on monitor N that
// follows the monitor as it is plugged in and out, and never shows the panels or any other
// overlay. It draws the instrument's display texture, uploaded once per frame for both windows,
// or what a freeze holds, tinted by a blackout.
#include "OutputPicture.h"
#include "PictureFit.h"
#include "ofMain.h"

class OutputWindow {
  public:
    // One line per connected monitor.
    static void logMonitors();

    // Opens the window on `monitor` (numbered as logMonitors numbers them), or says it is
    // missing and waits for it.
    void setup(int monitor, PictureFit fit, const OutputPicture& picture);
    // Closes the window; the monitor is no longer watched.
    void close();

  private:
    void open();
    void monitorsChanged();

    int monitor_ = 0;
    PictureFit fit_ = PictureFit::FIT;
    const OutputPicture* picture_ = nullptr;
    // Whether the window was open when the monitors last changed, to tell a lost one.
    bool open_ = false;
};
