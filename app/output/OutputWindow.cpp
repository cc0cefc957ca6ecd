/*
 * Keeps one window on a chosen monitor for as long as that monitor is connected. setup() and
 * monitorsChanged() both go through open(), so a late or returning monitor is treated like one
 * present at the start. The window draws through a callback that reads the OutputPicture afresh
 * each time.
 */
#include "OutputWindow.h"

#include <string>
#include <vector>

namespace {

const char* const kTitle = "Kelvane output";

// The monitor with the number, or one with number 0 when none has it.
ofMonitor monitorNumbered(int number) {
    for (const ofMonitor& monitor : ofGetMonitors()) {
        if (monitor.number == number) return monitor;
    }
    return ofMonitor();
}

} // namespace

void OutputWindow::logMonitors() {
    for (const ofMonitor& monitor : ofGetMonitors()) {
        ofLogNotice() << "monitor " << monitor.number << ": " << monitor.name << " " << monitor.width << " x "
                      << monitor.height << " at " << monitor.x << "," << monitor.y;
    }
}

void OutputWindow::setup(int monitor, PictureFit fit, const OutputPicture& picture) {
    monitor_ = monitor;
    fit_ = fit;
    picture_ = &picture;
    // The listener holds this object's address, so the object must stay in place until close()
    // clears it.
    ofSetMonitorsChangedListener([this] { monitorsChanged(); });
    if (monitorNumbered(monitor_).number == 0) {
        ofLogWarning() << "output window: monitor " << monitor_
                       << " is not connected; the picture goes there as soon as it is";
        return;
    }
    open();
}

void OutputWindow::close() {
    // The listener goes first, so a monitor change cannot reopen the window being closed.
    ofSetMonitorsChangedListener(nullptr);
    ofCloseOutputWindow();
    open_ = false;
}

void OutputWindow::open() {
    const ofMonitor monitor = monitorNumbered(monitor_);
    std::string error;
    const OutputPicture& output = *picture_;
    const PictureFit fit = fit_;
    // Captures the OutputPicture by reference, which must therefore outlive the window. Asking for
    // texture() and tint() at each draw lets a freeze or blackout show without reopening.
    auto draw = [&output, fit](int w, int h) {
        const ofTexture& picture = output.texture();
        const PictureRect r = fitPicture(fit, picture.getWidth(), picture.getHeight(), w, h);
        ofSetHexColor(output.tint());
        picture.draw(r.x, r.y, r.w, r.h);
        // Back to white, or the tint would carry over to whatever is drawn next.
        ofSetHexColor(0xffffff);
    };
    open_ = ofOpenOutputWindow(monitor_, kTitle, draw, &error);
    if (!open_) {
        ofLogError() << "output window: cannot open on monitor " << monitor_ << ": " << error;
        return;
    }
    ofLogNotice() << "output window on monitor " << monitor_ << ": " << monitor.name << " " << monitor.width << " x "
                  << monitor.height;
}

// A projector unplugged by accident or plugged in late: the performance goes on in the
// control window meanwhile.
void OutputWindow::monitorsChanged() {
    // Not an else-if pair: a lost window can reopen in this same call if its monitor is listed
    // again.
    if (open_ && !ofHasOutputWindow()) {
        open_ = false;
        ofLogWarning() << "output window: monitor " << monitor_
                       << " was disconnected; the picture comes back when it is connected again";
    }
    if (!open_ && monitorNumbered(monitor_).number != 0) open();
}
