#pragma once
// Window, context and main loop. One window per process, plus at most one picture-only
// output window; the loop runs on the calling thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ofBaseApp.h"
#include "ofMonitor.h"
#include "ofWindowMode.h"

// Key codes for keys without a character (characters arrive as their own code).
enum {
    OF_KEY_ESC = 27,
    OF_KEY_RETURN = 13,
    OF_KEY_BACKSPACE = 8,
    OF_KEY_DEL = 127,
    OF_KEY_TAB = 9,
    OF_KEY_LEFT = 0xe000 + 1,
    OF_KEY_UP,
    OF_KEY_RIGHT,
    OF_KEY_DOWN,
    OF_KEY_PAGE_UP,
    OF_KEY_PAGE_DOWN,
    OF_KEY_HOME,
    OF_KEY_END,
    OF_KEY_INSERT,
    OF_KEY_F1,
    OF_KEY_F2,
    OF_KEY_F3,
    OF_KEY_F4,
    OF_KEY_F5,
    OF_KEY_F6,
    OF_KEY_F7,
    OF_KEY_F8,
    OF_KEY_F9,
    OF_KEY_F10,
    OF_KEY_F11,
    OF_KEY_F12,
    OF_KEY_CONTROL = 0x200,
};

// Mouse buttons as the mouse handlers receive them.
enum { OF_MOUSE_BUTTON_LEFT = 0, OF_MOUSE_BUTTON_MIDDLE = 1, OF_MOUSE_BUTTON_RIGHT = 2 };

// Creates the one window with an OpenGL 2.1 context and the given client size.
void ofSetupOpenGL(int w, int h, ofWindowMode mode);
// Chooses the windowless back end: no window and no OpenGL, the loop runs as fast as the
// application allows, and the window size is only remembered.
void ofSetupHeadless(int w, int h);

// Takes ownership of the application, calls setup, runs update / draw / present / events
// until the window closes, Escape is pressed or ofExit is called, then exit, then deletes it.
// Returns the status given to ofExit (0 by default).
int ofRunApp(ofBaseApp* app);
int ofRunApp(std::unique_ptr<ofBaseApp> app);

// Ends the loop after the current frame.
void ofExit(int status = 0);

// Where the last whole frame's time went, in milliseconds, from the start of its update to the
// start of the next one: the parts add up to the period.
struct ofFrameTimes {
    double update = 0;  // the application's update
    double draw = 0;    // its draw, the overlays and the GUI's rendering
    double present = 0; // the window's swap
    double output = 0;  // the output window's frame, when one is open
    double events = 0;  // between-frames calls and events
    double idle = 0;    // waiting for the next refresh
    double period = 0;
};
// Zero before the second frame.
const ofFrameTimes& ofGetFrameTimes();

// Escape ends the run unless this says otherwise: called on each Escape (from either window,
// between frames), it returns true to end the run now, false to go on. nullptr restores the
// default (every Escape ends the run).
void ofSetEscapeHandler(std::function<bool()> handler);

// SIGINT, SIGTERM and SIGHUP end the loop after the current frame the way the performer's
// Escape does (exit runs, status 0), and SIGPIPE is ignored, so a closed pipe on the output
// never kills a run. Call once before ofRunApp.
void ofEndOnSignals();

// The panels' scale: controls are sized in units, drawn `scale` pixels each (rows of 18 units,
// the text 13 units high). 0, the default, takes the monitor's content scale. Set before
// ofSetupOpenGL; headless runs keep 1.
void ofSetGuiScale(float scale);
float ofGetGuiScale();

void ofSetWindowTitle(const char* title);
// Asks for a client area of w x h; raises windowResized only when the size really changes.
void ofSetWindowShape(int w, int h);
// Presents in step with the display's refresh. Where the swap does not wait (virtual displays)
// or vsync is off, the loop still waits for the next refresh-rate deadline instead of spinning.
void ofSetVerticalSync(bool enabled);
int ofGetWidth();
int ofGetHeight();
bool ofIsHeadless();
// Whether the key is held now; only OF_KEY_CONTROL is known (false for every other key).
bool ofGetKeyPressed(int key);

// Runs after the application's draw, inside the GUI frame: for platform windows such as the
// camera settings panel that belong to no application control. Returns a handle for removal.
int ofAddOverlay(std::function<void()> drawOverlay);
void ofRemoveOverlay(int handle);

// Runs the call between frames, after present and before the next events are dispatched.
// The GUI uses it so that click listeners and value changes never run inside draw.
void ofRunBetweenFrames(std::function<void()> call);

// The connected monitors; none in a headless run.
std::vector<ofMonitor> ofGetMonitors();
// Fullscreen on the window's own monitor, and back to its old size and place.
void ofToggleFullscreen();

// Opens a borderless fullscreen window on monitor `monitor` (its number in ofGetMonitors)
// that shows only what `draw` draws: each frame, after the window is presented, its frame is
// cleared to black and `draw` runs with its size, with the same OpenGL objects (textures) as
// the window. Its keys reach the application as the window's do; it takes no mouse input.
// false with the reason when it cannot open.
bool ofOpenOutputWindow(int monitor, const std::string& title, std::function<void(int w, int h)> draw,
                        std::string* error);
void ofCloseOutputWindow();
bool ofHasOutputWindow();
// Called between frames when a monitor is connected or disconnected; an output window on a
// monitor that went away has been closed by then.
void ofSetMonitorsChangedListener(std::function<void()> listener);
