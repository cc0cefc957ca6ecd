// The main loop: setup once, then update, draw, present, between-frames calls and events,
// until the performer quits or ofExit is called.
#include "ofAppRunner.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include "ofLog.h"
#include "ofWindowBackend.h"

namespace {

// An overlay with an empty draw pointer was removed during drawing and waits for drawOverlays to
// erase it.
struct Overlay {
    int handle;
    // Shared so a frame can hold it while overlays are added or removed during drawing.
    std::shared_ptr<std::function<void()>> draw;
};

// The process state of the kit: the one window and what the loop runs besides the app.
struct RunnerState {
    // Handed on even while 0: the desktop window then takes its scale from the display's content
    // scale.
    float guiScale = 0; // asked for before the window opens
    std::unique_ptr<ofWindowBackend> window;
    ofBaseApp* app = nullptr; // while the loop runs
    // Set before the application's exit() is called, so a display lost during that call does not
    // start it again.
    bool exiting = false;
    // Tells ofRunApp that the failure has already been logged.
    bool windowFailed = false;
    bool running = false;
    bool exitRequested = false;
    int exitStatus = 0;
    std::vector<Overlay> overlays;
    // Counts up and is not reset between runs, so a stale handle does not match a newer overlay.
    int lastOverlayHandle = 0;
    bool drawingOverlays = false;
    std::vector<std::function<void()>> betweenFrames;
    std::vector<std::function<void()>> runningNow;
    std::function<void(int, int)> drawOutput;
    std::function<void()> monitorsChanged;
    std::function<bool()> escapeHandler;
    ofFrameTimes frameTimes;
    ofFrameTimes building; // the frame being timed
    std::chrono::steady_clock::time_point frameStart{};
    bool timing = false;
};

// Built on first use, so it is ready even for calls made while other static objects are being
// initialised.
RunnerState& runner() {
    static RunnerState state;
    return state;
}

// The one flag a signal handler may set; the loop reads it between frames.
volatile sig_atomic_t endSignal = 0;

// Keeps the first signal and does nothing else, since very little may be done inside a signal
// handler.
void onEndSignal(int signal) {
    if (endSignal == 0) endSignal = signal;
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Hands window events to the application, keeping its mouse position current.
class AppEvents final : public ofWindowListener {
  public:
    explicit AppEvents(ofBaseApp& app) : app_(app) {}

    void keyPressed(int key) override { app_.keyPressed(key); }
    void keyReleased(int key) override { app_.keyReleased(key); }
    void windowResized(int w, int h) override { app_.windowResized(w, h); }
    void mouseMoved(int x, int y) override {
        track(x, y);
        app_.mouseMoved(x, y);
    }
    void mouseDragged(int x, int y, int button) override {
        track(x, y);
        app_.mouseDragged(x, y, button);
    }
    void mousePressed(int x, int y, int button) override {
        track(x, y);
        app_.mousePressed(x, y, button);
    }
    void mouseReleased(int x, int y, int button) override {
        track(x, y);
        app_.mouseReleased(x, y, button);
    }
    void quitRequested() override {
        RunnerState& state = runner();
        if (state.exitRequested) return; // keep a status given to ofExit
        state.exitRequested = true;
        state.exitStatus = 0;
    }
    bool escapePressed() override {
        RunnerState& state = runner();
        // A handler returning false keeps the program running; true, or no handler, quits. The
        // result also tells the window to stop waiting for its next frame.
        if (state.escapeHandler && !state.escapeHandler()) return false;
        quitRequested();
        return true;
    }
    void monitorsChanged() override {
        RunnerState& state = runner();
        if (state.monitorsChanged) state.monitorsChanged();
    }

  private:
    void track(int x, int y) {
        app_.mouseX = x;
        app_.mouseY = y;
    }
    ofBaseApp& app_;
};

void drawOverlays(RunnerState& state) {
    state.drawingOverlays = true;
    // Goes by index and rereads the size because an overlay may add another while it draws: the
    // vector can reallocate, and the new overlay is drawn in this same pass.
    for (size_t i = 0; i < state.overlays.size(); ++i) {
        // This copy keeps the function alive if the overlay removes itself while running.
        std::shared_ptr<std::function<void()>> draw = state.overlays[i].draw;
        if (draw) (*draw)();
    }
    state.drawingOverlays = false;
    // Overlays removed while drawing were only emptied; drop them now.
    auto removed = [](const Overlay& overlay) { return !overlay.draw; };
    state.overlays.erase(std::remove_if(state.overlays.begin(), state.overlays.end(), removed),
                         state.overlays.end());
}

// Calls queued while these run wait for the next frame.
void runBetweenFrames(RunnerState& state) {
    // runningNow is empty here, so the swap leaves an empty queue. A call that queues another then
    // appends to a vector that is not being iterated.
    state.runningNow.swap(state.betweenFrames);
    for (auto& call : state.runningNow) call();
    state.runningNow.clear();
}

double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Each part timed from where the one before it ended, so together they make the period.
void runFrame(RunnerState& state, ofBaseApp& app) {
    using Clock = std::chrono::steady_clock;
    ofWindowBackend& window = *state.window;
    ofFrameTimes& t = state.building;
    const Clock::time_point start = Clock::now();
    if (state.timing) {
        // The period is known only when the next frame starts, so the published times describe the
        // frame before. Events get the remainder: a period of 16 ms with update 2, draw 5, present
        // 1, output 0 and idle 7 leaves 1 ms, which also contains the between-frames calls.
        t.period = millisecondsBetween(state.frameStart, start);
        t.events = t.period - (t.update + t.draw + t.present + t.output + t.idle);
        state.frameTimes = t;
    }
    state.frameStart = start;
    state.timing = true;
    t = ofFrameTimes();
    window.beginFrame();
    app.update();
    Clock::time_point mark = Clock::now();
    t.update = millisecondsBetween(start, mark);
    window.beginGuiFrame();
    app.draw();
    // Overlays need an open GUI frame and must come before endGuiFrame, which renders it. Headless
    // runs therefore skip them.
    if (window.hasGuiFrame()) drawOverlays(state);
    window.endGuiFrame();
    Clock::time_point next = Clock::now();
    t.draw = millisecondsBetween(mark, next);
    mark = next;
    window.present();
    next = Clock::now();
    t.present = millisecondsBetween(mark, next);
    mark = next;
    int w = 0, h = 0;
    // Both tests matter: the window drops its output when that monitor is unplugged, while
    // drawOutput stays set.
    if (state.drawOutput && window.beginOutputFrame(&w, &h)) {
        state.drawOutput(w, h);
        window.endOutputFrame();
        t.output = millisecondsBetween(mark, Clock::now());
    }
    // Both windows have finished drawing and no GUI frame is open, so a call may open or close the
    // output window here.
    runBetweenFrames(state);
    window.pollEvents();
    // Read after pollEvents, which measures the wait; seconds become milliseconds.
    t.idle = window.lastIdleSeconds() * 1000.0;
}

// A null reason means the cause is already logged. The result serves as the exit status.
int failRun(const char* why) {
    if (why) ofLogError() << why;
    return 1;
}

// The loop draws into the window it was started with; replacing it underneath would pull the
// context away mid-frame.
bool refuseWhileRunning(const RunnerState& state) {
    if (state.running) ofLogError() << "a window cannot be set up while the main loop runs";
    return state.running;
}

} // namespace

void ofSetupOpenGL(int w, int h, ofWindowMode mode) {
    RunnerState& state = runner();
    if (refuseWhileRunning(state)) return;
    state.window.reset(); // GLFW keeps one window at a time
    state.window = ofCreateGlfwWindow(w, h, mode);
    if (state.window) state.window->setGuiScale(state.guiScale);
    state.windowFailed = !state.window;
}

void ofSetupHeadless(int w, int h) {
    RunnerState& state = runner();
    if (refuseWhileRunning(state)) return;
    state.window = ofCreateNullWindow(w, h);
    state.windowFailed = false;
}

// Takes ownership: the application is deleted even when the run is refused.
int ofRunApp(ofBaseApp* app) { return ofRunApp(std::unique_ptr<ofBaseApp>(app)); }

int ofRunApp(std::unique_ptr<ofBaseApp> app) {
    RunnerState& state = runner();
    if (!app) return failRun("ofRunApp: no application to run");
    if (state.running) return failRun("ofRunApp: the main loop is already running");
    if (!state.window) {
        // ofSetupOpenGL has already said why the window could not open.
        const bool explained = state.windowFailed;
        // The silence holds for one call; a second attempt without a window gets the general
        // message.
        state.windowFailed = false;
        return failRun(explained ? nullptr : "ofRunApp: no window; call ofSetupOpenGL or ofSetupHeadless first");
    }

    AppEvents events(*app);
    state.window->setListener(&events);
    state.running = true;
    // An ofExit made before the run is forgotten here. One made in setup() skips the loop
    // altogether, yet exit() still runs.
    state.exitRequested = false;
    state.exitStatus = 0;

    state.app = app.get();
    state.exiting = false;
    app->setup();
    while (!state.exitRequested) {
        runFrame(state, *app);
        // Checked after each frame, so a signal arriving during setup() still lets one frame run.
        // A status already given to ofExit is kept.
        if (endSignal != 0 && !state.exitRequested) {
            ofLogNotice() << signalName(endSignal) << ": ending the run";
            events.quitRequested();
        }
    }

    state.exiting = true;
    app->exit();
    state.app = nullptr;
    // The application goes while the window and its context still exist, so its destructor can
    // release OpenGL objects.
    app.reset();
    // The listener lives on this function's stack and refers to the deleted application, so the
    // window must let go of it.
    state.window->setListener(nullptr);
    state.running = false;
    // Calls queued by exit() or the destructor are dropped unrun. These functions may hold
    // references to the application, so none may survive into another run.
    state.betweenFrames.clear();
    state.overlays.clear();
    state.drawOutput = nullptr;
    state.monitorsChanged = nullptr;
    state.escapeHandler = nullptr;
    state.timing = false;
    state.frameTimes = ofFrameTimes();
    // The window ends with the run; another ofRunApp needs a new setup call first.
    state.window.reset();
    return state.exitStatus;
}

void ofEndOnSignals() {
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by these signals resume where they can, instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE instead of ending
    // the process.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// Does not return. The application gets its exit() call if it is still running, then the process
// ends with status 1.
void ofAbandonLostDisplay(const char* why) {
    RunnerState& state = runner();
    ofLogError() << why;
    // Once only: the exit may touch the display again and land back here.
    if (state.app && !state.exiting) {
        state.exiting = true;
        state.app->exit();
    }
    // _exit flushes no streams, so buffered output, including the error above, could be lost
    // without this.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // No destructors: they would talk to the display that is gone.
    _exit(1);
}

// Only leaves a request: the current frame is completed first. With several calls the last status
// wins, and a later quit from the window does not replace it.
void ofExit(int status) {
    RunnerState& state = runner();
    state.exitRequested = true;
    state.exitStatus = status;
}

// The reference stays valid, but its contents are replaced at the start of each frame from the
// second on and cleared when the run ends.
const ofFrameTimes& ofGetFrameTimes() { return runner().frameTimes; }

void ofSetEscapeHandler(std::function<bool()> handler) { runner().escapeHandler = std::move(handler); }

void ofSetGuiScale(float scale) {
    RunnerState& state = runner();
    // Remembered as well as applied, so a window opened later starts with it.
    state.guiScale = scale;
    if (state.window) state.window->setGuiScale(scale);
}

float ofGetGuiScale() {
    const RunnerState& state = runner();
    return state.window ? state.window->guiScale() : 1.0f;
}

void ofSetWindowTitle(const char* title) {
    RunnerState& state = runner();
    if (state.window && title) state.window->setTitle(title);
}

void ofSetWindowShape(int w, int h) {
    RunnerState& state = runner();
    if (state.window) state.window->setShape(w, h);
}

void ofSetVerticalSync(bool enabled) {
    RunnerState& state = runner();
    if (state.window) state.window->setVerticalSync(enabled);
}

int ofGetWidth() {
    RunnerState& state = runner();
    return state.window ? state.window->width() : 0;
}

int ofGetHeight() {
    RunnerState& state = runner();
    return state.window ? state.window->height() : 0;
}

bool ofIsHeadless() {
    RunnerState& state = runner();
    return state.window && state.window->isHeadless();
}

bool ofGetKeyPressed(int key) {
    RunnerState& state = runner();
    // Answers for Control alone; any other key reads as not pressed.
    return key == OF_KEY_CONTROL && state.window && state.window->controlHeld();
}

int ofAddOverlay(std::function<void()> drawOverlay) {
    RunnerState& state = runner();
    const int handle = ++state.lastOverlayHandle;
    state.overlays.push_back({handle, std::make_shared<std::function<void()>>(std::move(drawOverlay))});
    return handle;
}

void ofRemoveOverlay(int handle) {
    RunnerState& state = runner();
    auto found = std::find_if(state.overlays.begin(), state.overlays.end(),
                              [handle](const Overlay& overlay) { return overlay.handle == handle; });
    if (found == state.overlays.end()) return;
    if (state.drawingOverlays) {
        // Erasing now would shift the list under the drawing loop: if overlay 0 removed itself,
        // overlay 1 would move to index 0 and be skipped as the loop went on to 1.
        found->draw.reset(); // the loop drawing them drops it when done
        return;
    }
    state.overlays.erase(found);
}

void ofRunBetweenFrames(std::function<void()> call) {
    RunnerState& state = runner();
    if (!call) return;
    // With no loop running there is no frame to wait for, so the call is made at once. From
    // setup() on it is queued, first running at the end of the first frame.
    if (!state.running) {
        call();
        return;
    }
    state.betweenFrames.push_back(std::move(call));
}

std::vector<ofMonitor> ofGetMonitors() {
    RunnerState& state = runner();
    return state.window ? state.window->monitors() : std::vector<ofMonitor>();
}

void ofToggleFullscreen() {
    RunnerState& state = runner();
    if (state.window) state.window->toggleFullscreen();
}

bool ofOpenOutputWindow(int monitor, const std::string& title, std::function<void(int w, int h)> draw,
                        std::string* error) {
    RunnerState& state = runner();
    if (!state.window) {
        if (error) *error = "no window is set up";
        return false;
    }
    // The desktop window writes its reason without checking the pointer, so it gets a local string
    // and the caller may pass null.
    std::string reason;
    if (!state.window->openOutputWindow(monitor, title, &reason)) {
        if (error) *error = reason;
        return false;
    }
    // Replaced only once the window is open.
    state.drawOutput = std::move(draw);
    return true;
}

void ofCloseOutputWindow() {
    RunnerState& state = runner();
    if (state.window) state.window->closeOutputWindow();
    // Also releases whatever the draw function holds.
    state.drawOutput = nullptr;
}

bool ofHasOutputWindow() {
    RunnerState& state = runner();
    return state.window && state.window->hasOutputWindow();
}

// The desktop window calls this from pollEvents after GLFW's callbacks have returned, so the
// listener may open or close the output window. An output on a lost monitor is already closed by
// then.
void ofSetMonitorsChangedListener(std::function<void()> listener) {
    runner().monitorsChanged = std::move(listener);
}
