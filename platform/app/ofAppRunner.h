#pragma once
// Window, context and main loop. One window per process; the loop runs on the calling thread.
#include <functional>
#include <memory>

#include "ofBaseApp.h"

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1 };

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

void ofSetWindowTitle(const char* title);
// Asks for a client area of w x h; raises windowResized only when the size really changes.
void ofSetWindowShape(int w, int h);
// Presents in step with the display's refresh. Where the swap does not wait (virtual displays)
// or vsync is off, the loop still waits for the next refresh-rate deadline instead of spinning.
void ofSetVerticalSync(bool enabled);
int ofGetWidth();
int ofGetHeight();
bool ofIsHeadless();

// Runs after the application's draw, inside the GUI frame: for platform windows such as the
// camera settings panel that belong to no application control. Returns a handle for removal.
int ofAddOverlay(std::function<void()> drawOverlay);
void ofRemoveOverlay(int handle);

// Runs the call between frames, after present and before the next events are dispatched.
// The GUI uses it so that click listeners and value changes never run inside draw.
void ofRunBetweenFrames(std::function<void()> call);
