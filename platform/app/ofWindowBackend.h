#pragma once
// The one interface the main loop drives; one file per back end (GlfwWindow.cpp, NullWindow.cpp).
// Internal to the platform: applications use ofAppRunner.h.
#include <memory>
#include <string>
#include <vector>

#include "ofMonitor.h"
#include "ofWindowMode.h"

// Where a back end delivers input and window events. Back ends call it only from
// pollEvents(), so every event lands between two frames.
class ofWindowListener {
  public:
    virtual ~ofWindowListener() = default;
    virtual void keyPressed(int key) = 0;
    virtual void keyReleased(int key) = 0;
    virtual void windowResized(int w, int h) = 0;
    virtual void mouseMoved(int x, int y) = 0;
    virtual void mouseDragged(int x, int y, int button) = 0;
    virtual void mousePressed(int x, int y, int button) = 0;
    virtual void mouseReleased(int x, int y, int button) = 0;
    // The performer asked to leave (the window's close button).
    virtual void quitRequested() = 0;
    // Escape, from either window: true when the run ends on it (an application may ask first).
    virtual bool escapePressed() = 0;
    // A monitor was connected or disconnected. An output window on a monitor that went away
    // is already closed.
    virtual void monitorsChanged() = 0;
};

class ofWindowBackend {
  public:
    virtual ~ofWindowBackend() = default;

    // Events go to the listener from now on; nullptr stops them.
    virtual void setListener(ofWindowListener* listener) = 0;

    // Viewport, projection and clear for a new frame; runs before update.
    virtual void beginFrame() = 0;
    // Opens the GUI frame: between update and the application's draw.
    virtual void beginGuiFrame() = 0;
    // Closes and renders the GUI frame after the application and the overlays drew.
    virtual void endGuiFrame() = 0;
    // True while a GUI frame is open and GUI calls are allowed.
    virtual bool hasGuiFrame() const = 0;
    // Shows the frame.
    virtual void present() = 0;
    // Dispatches pending events; a paced back end first waits for the next frame's deadline.
    virtual void pollEvents() = 0;

    virtual void setTitle(const std::string& title) = 0;
    // Asks for a client area of w x h; the resize event follows from pollEvents() when the
    // size really changes.
    virtual void setShape(int w, int h) = 0;
    virtual void setVerticalSync(bool enabled) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual bool isHeadless() const = 0;
    // Sizes the GUI's font and style for `scale` pixels a unit (0: the monitor's content
    // scale), before the first frame; what a back end without a GUI keeps is 1.
    virtual void setGuiScale(float /*scale*/) {}
    virtual float guiScale() const { return 1.0f; }

    // Connected monitors in the desktop's order, numbered from 1; none without a display.
    virtual std::vector<ofMonitor> monitors() const = 0;
    // Fullscreen on the monitor this window is on, or back to the size and place it had.
    virtual void toggleFullscreen() = 0;

    // The picture-only window: borderless and fullscreen on the monitor with this number,
    // sharing this window's OpenGL context (its textures draw there too). false with the
    // reason when it cannot open; an open one is closed first.
    virtual bool openOutputWindow(int monitor, const std::string& title, std::string* error) = 0;
    virtual void closeOutputWindow() = 0;
    virtual bool hasOutputWindow() const = 0;
    // Makes the output window's context current with its frame cleared to black and drawing
    // coordinates in its pixels; false (and nothing changed) when there is no output window.
    virtual bool beginOutputFrame(int* w, int* h) = 0;
    // Shows the output frame and makes this window's context current again.
    virtual void endOutputFrame() = 0;
    // Seconds the last pollEvents() waited for the next frame's deadline.
    virtual double lastIdleSeconds() const { return 0.0; }
    // Whether a Ctrl key is down now.
    virtual bool controlHeld() const { return false; }
};

// For a back end whose display is gone, from inside the call that found it out (nothing can
// be drawn or polled any more): logs the reason, runs the application's exit once, so that
// what it writes is finished, and ends the process with status 1.
[[noreturn]] void ofAbandonLostDisplay(const char* why);
// Routes a lost X connection to ofAbandonLostDisplay instead of Xlib's own handler, which
// would end the process at once with everything unfinished (X11DisplayLoss.cpp).
void ofWatchX11DisplayLoss();

// nullptr (after one error line saying why) when no window can be opened.
std::unique_ptr<ofWindowBackend> ofCreateGlfwWindow(int w, int h, ofWindowMode mode);
std::unique_ptr<ofWindowBackend> ofCreateNullWindow(int w, int h);
