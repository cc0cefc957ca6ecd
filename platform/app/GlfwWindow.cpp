// The desktop back end: a GLFW 3 window with an OpenGL 2.1 context and a Dear ImGui context.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "GlfwOutput.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofWindowBackend.h"

namespace {

constexpr double kFallbackRefreshHz = 60.0;

// Keys that type no character reach the application through the key callback.
int specialKeyCode(int glfwKey) {
    if (glfwKey >= GLFW_KEY_F1 && glfwKey <= GLFW_KEY_F12) return OF_KEY_F1 + (glfwKey - GLFW_KEY_F1);
    switch (glfwKey) {
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return OF_KEY_RETURN;
    case GLFW_KEY_BACKSPACE: return OF_KEY_BACKSPACE;
    case GLFW_KEY_DELETE: return OF_KEY_DEL;
    case GLFW_KEY_TAB: return OF_KEY_TAB;
    case GLFW_KEY_LEFT: return OF_KEY_LEFT;
    case GLFW_KEY_UP: return OF_KEY_UP;
    case GLFW_KEY_RIGHT: return OF_KEY_RIGHT;
    case GLFW_KEY_DOWN: return OF_KEY_DOWN;
    case GLFW_KEY_PAGE_UP: return OF_KEY_PAGE_UP;
    case GLFW_KEY_PAGE_DOWN: return OF_KEY_PAGE_DOWN;
    case GLFW_KEY_HOME: return OF_KEY_HOME;
    case GLFW_KEY_END: return OF_KEY_END;
    case GLFW_KEY_INSERT: return OF_KEY_INSERT;
    default: return 0;
    }
}

int mouseButton(int glfwButton) {
    switch (glfwButton) {
    case GLFW_MOUSE_BUTTON_LEFT: return OF_MOUSE_BUTTON_LEFT;
    case GLFW_MOUSE_BUTTON_MIDDLE: return OF_MOUSE_BUTTON_MIDDLE;
    case GLFW_MOUSE_BUTTON_RIGHT: return OF_MOUSE_BUTTON_RIGHT;
    default: return glfwButton;
    }
}

double refreshPeriod(GLFWmonitor* monitor) {
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    const double hz = mode && mode->refreshRate > 0 ? mode->refreshRate : kFallbackRefreshHz;
    return 1.0 / hz;
}

const char* glfwErrorText() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description ? description : "unknown reason";
}

class GlfwWindow final : public ofWindowBackend {
  public:
    explicit GlfwWindow(GLFWwindow* window);
    ~GlfwWindow() override;
    GlfwWindow(const GlfwWindow&) = delete;
    GlfwWindow& operator=(const GlfwWindow&) = delete;

    void setListener(ofWindowListener* listener) override { listener_ = listener; }
    void beginFrame() override;
    void beginGuiFrame() override;
    void endGuiFrame() override;
    bool hasGuiFrame() const override { return guiFrameOpen_; }
    void present() override { glfwSwapBuffers(window_); }
    void pollEvents() override;
    double lastIdleSeconds() const override { return idleSeconds_; }

    void setTitle(const std::string& title) override { glfwSetWindowTitle(window_, title.c_str()); }
    void setShape(int w, int h) override;
    void setVerticalSync(bool enabled) override { glfwSwapInterval(enabled ? 1 : 0); }
    int width() const override;
    int height() const override;
    bool isHeadless() const override { return false; }
    void setGuiScale(float scale) override;
    float guiScale() const override { return guiScale_; }
    // In either window: keys come from both.
    bool controlHeld() const override {
        return controlHeldIn(window_) || (output_ && controlHeldIn(output_->window()));
    }

    std::vector<ofMonitor> monitors() const override { return glfwMonitorList(); }
    void toggleFullscreen() override;
    bool openOutputWindow(int monitor, const std::string& title, std::string* error) override;
    void closeOutputWindow() override { output_.reset(); }
    bool hasOutputWindow() const override { return output_ != nullptr; }
    bool beginOutputFrame(int* w, int* h) override;
    void endOutputFrame() override { output_->end(); }

  private:
    static bool controlHeldIn(GLFWwindow* window) {
        return glfwGetKey(window, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS ||
               glfwGetKey(window, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
    }
    static GlfwWindow& from(GLFWwindow* window) {
        return *static_cast<GlfwWindow*>(glfwGetWindowUserPointer(window));
    }
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onChar(GLFWwindow* window, unsigned int codepoint);
    static void onSize(GLFWwindow* window, int w, int h);
    static void onIconify(GLFWwindow* window, int iconified);
    static void onCursor(GLFWwindow* window, double x, double y);
    static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
    static void onClose(GLFWwindow* window);
    static void onMonitor(GLFWmonitor* monitor, int event);

    void installCallbacks();
    void requestQuit();
    void handleMonitorChange();
    bool keyboardCaptured() const { return ImGui::GetIO().WantCaptureKeyboard; }
    bool mouseCaptured() const { return ImGui::GetIO().WantCaptureMouse; }

    GLFWwindow* window_;
    ofWindowListener* listener_ = nullptr;
    // The size the application was last told of. Reports can lag behind quick changes; a
    // request to go back to a reported size is the application echoing that report, not a
    // wish to undo the newer size.
    int reportedW_ = 0;
    int reportedH_ = 0;
    bool guiFrameOpen_ = false;
    float guiScale_ = 1.0f;
    bool quitting_ = false;
    double framePeriod_;
    double nextFrameAt_;
    double idleSeconds_ = 0.0;
    // The key whose character the next character callback carries (GLFW sends the key first).
    int keyAwaitingCharacter_ = GLFW_KEY_UNKNOWN;
    // GLFW key -> the code its press delivered, so its release reports the same code.
    std::map<int, int> heldKeys_;
    int buttonsHeld_ = 0;
    int heldButton_ = 0;
    std::unique_ptr<GlfwOutputWindow> output_;
    // Set by the monitor callback; windows may not be destroyed inside GLFW's callbacks, so
    // the change is handled once the events are dispatched.
    bool monitorsChanged_ = false;
    bool outputMonitorLost_ = false;
    // Where the window was before going fullscreen.
    int windowedX_ = 0;
    int windowedY_ = 0;
    int windowedW_ = 0;
    int windowedH_ = 0;
    // The largest drawable the driver can address (0: unknown).
    int maxDrawableW_ = 0;
    int maxDrawableH_ = 0;
};

GlfwWindow::GlfwWindow(GLFWwindow* window)
    : window_(window), framePeriod_(refreshPeriod(glfwGetPrimaryMonitor())), nextFrameAt_(glfwGetTime()) {
    glfwSetWindowUserPointer(window_, this);
    glfwGetWindowSize(window_, &reportedW_, &reportedH_);
    glfwMakeContextCurrent(window_);
    ofSetGlContextCurrent(true);
    glfwSwapInterval(1);
    // The software driver crashes on a drawable larger than it can address (a window resized
    // to 32767 x 32767): the window is kept within what the driver reports.
    GLint viewport[2] = {0, 0};
    GLint texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    maxDrawableW_ = std::min(viewport[0], texture);
    maxDrawableH_ = std::min(viewport[1], texture);
    if (maxDrawableW_ > 0 && maxDrawableH_ > 0)
        glfwSetWindowSizeLimits(window_, GLFW_DONT_CARE, GLFW_DONT_CARE, maxDrawableW_, maxDrawableH_);

    // Ours first: ImGui keeps them and calls them before its own handling.
    installCallbacks();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // the instrument writes no files of its own
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL2_Init();
    // After ImGui, which puts an empty monitor callback of its own in place without chaining.
    glfwSetMonitorCallback(onMonitor);
}

GlfwWindow::~GlfwWindow() {
    output_.reset();
    if (guiFrameOpen_) ImGui::EndFrame();
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown(); // puts our monitor callback back
    glfwSetMonitorCallback(nullptr);
    ImGui::DestroyContext();
    ofSetGlContextCurrent(false);
    glfwDestroyWindow(window_);
    glfwTerminate();
}

void GlfwWindow::installCallbacks() {
    glfwSetKeyCallback(window_, onKey);
    glfwSetCharCallback(window_, onChar);
    glfwSetWindowSizeCallback(window_, onSize);
    glfwSetWindowIconifyCallback(window_, onIconify);
    glfwSetCursorPosCallback(window_, onCursor);
    glfwSetMouseButtonCallback(window_, onMouseButton);
    glfwSetWindowCloseCallback(window_, onClose);
}

void GlfwWindow::beginFrame() {
    int w = 0, h = 0, fbw = 0, fbh = 0;
    glfwGetWindowSize(window_, &w, &h);
    glfwGetFramebufferSize(window_, &fbw, &fbh);
    ofSetupFrame(w, h, fbw, fbh);
}

// The default font drawn at 13 units and the style's sizes scaled with it; the font texture
// is made again by the next frame.
void GlfwWindow::setGuiScale(float scale) {
    if (!(scale > 0.0f)) {
        float x = 1.0f, y = 1.0f;
        glfwGetWindowContentScale(window_, &x, &y);
        scale = x > 0.0f ? x : 1.0f;
    }
    guiScale_ = scale;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig font;
    font.SizePixels = std::round(13.0f * scale);
    io.Fonts->AddFontDefault(&font);
    ImGui_ImplOpenGL2_DestroyFontsTexture();
    ImGui::GetStyle() = ImGuiStyle();
    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale);
}

void GlfwWindow::beginGuiFrame() {
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    guiFrameOpen_ = true;
}

void GlfwWindow::endGuiFrame() {
    if (!guiFrameOpen_) return;
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    guiFrameOpen_ = false;
}

// Where vsync paces the swap this waits next to nothing; where it does not (Xvfb, some
// drivers) the wait keeps the loop near the display's refresh instead of spinning a core.
// Events arriving meanwhile are handled at once; the next frame still starts on time.
void GlfwWindow::pollEvents() {
    const double now = glfwGetTime();
    nextFrameAt_ += framePeriod_;
    if (nextFrameAt_ < now) nextFrameAt_ = now; // late: go on, no burst to catch up
    glfwPollEvents();
    const double waitFrom = glfwGetTime();
    for (double left = nextFrameAt_ - glfwGetTime(); left > 0.0 && !quitting_; left = nextFrameAt_ - glfwGetTime()) {
        glfwWaitEventsTimeout(left);
    }
    idleSeconds_ = glfwGetTime() - waitFrom;
    if (monitorsChanged_) handleMonitorChange();
}

void GlfwWindow::handleMonitorChange() {
    monitorsChanged_ = false;
    if (outputMonitorLost_) output_.reset();
    outputMonitorLost_ = false;
    if (listener_) listener_->monitorsChanged();
}

void GlfwWindow::toggleFullscreen() {
    if (glfwGetWindowMonitor(window_)) {
        glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedW_, windowedH_, 0);
        return;
    }
    GLFWmonitor* monitor = glfwMonitorUnder(window_);
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    glfwGetWindowPos(window_, &windowedX_, &windowedY_);
    glfwGetWindowSize(window_, &windowedW_, &windowedH_);
    // A click on the output window's monitor must not minimise the panels.
    glfwSetWindowAttrib(window_, GLFW_AUTO_ICONIFY, GLFW_FALSE);
    glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

bool GlfwWindow::openOutputWindow(int monitor, const std::string& title, std::string* error) {
    output_.reset();
    GLFWmonitor* target = glfwMonitorNumbered(monitor);
    if (!target) {
        *error = "no monitor " + std::to_string(monitor) + " is connected";
        return false;
    }
    output_ = GlfwOutputWindow::open(window_, target, title, error);
    if (!output_) return false;
    // A click on the projector's window moves the keys there: they go to the same handler.
    glfwSetWindowUserPointer(output_->window(), this);
    glfwSetKeyCallback(output_->window(), onKey);
    glfwSetCharCallback(output_->window(), onChar);
    return true;
}

bool GlfwWindow::beginOutputFrame(int* w, int* h) {
    if (!output_) return false;
    output_->begin(w, h);
    return true;
}

void GlfwWindow::setShape(int w, int h) {
    // A minimised window reports 0 x 0; asking for that back would be meaningless.
    if (w < 1 || h < 1) return;
    if (w == reportedW_ && h == reportedH_) return;
    int currentW = 0, currentH = 0;
    glfwGetWindowSize(window_, &currentW, &currentH);
    if (w == currentW && h == currentH) return;
    glfwSetWindowSize(window_, w, h);
}

int GlfwWindow::width() const {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    return w;
}

int GlfwWindow::height() const {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    return h;
}

void GlfwWindow::requestQuit() {
    quitting_ = true;
    if (listener_) listener_->quitRequested();
}

void GlfwWindow::onKey(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
    GlfwWindow& self = from(window);
    if (action == GLFW_RELEASE) {
        auto held = self.heldKeys_.find(key);
        if (held == self.heldKeys_.end()) return;
        const int code = held->second;
        self.heldKeys_.erase(held);
        if (self.listener_) self.listener_->keyReleased(code);
        return;
    }
    self.keyAwaitingCharacter_ = GLFW_KEY_UNKNOWN;
    if (self.keyboardCaptured()) return;
    if (key == GLFW_KEY_ESCAPE) {
        if (action == GLFW_PRESS && self.listener_ && self.listener_->escapePressed()) self.quitting_ = true;
        return;
    }
    // With Ctrl held no character follows: a digit comes as itself (Ctrl+1 ... Ctrl+9).
    const bool controlDigit = (mods & GLFW_MOD_CONTROL) && key >= GLFW_KEY_0 && key <= GLFW_KEY_9;
    const int code = controlDigit ? key : specialKeyCode(key);
    if (code == 0) {
        self.keyAwaitingCharacter_ = key;
        return;
    }
    self.heldKeys_[key] = code;
    if (self.listener_) self.listener_->keyPressed(code);
}

void GlfwWindow::onChar(GLFWwindow* window, unsigned int codepoint) {
    GlfwWindow& self = from(window);
    if (self.keyboardCaptured()) return;
    const int code = static_cast<int>(codepoint);
    if (self.keyAwaitingCharacter_ != GLFW_KEY_UNKNOWN) self.heldKeys_[self.keyAwaitingCharacter_] = code;
    self.keyAwaitingCharacter_ = GLFW_KEY_UNKNOWN;
    if (self.listener_) self.listener_->keyPressed(code);
}

void GlfwWindow::onSize(GLFWwindow* window, int w, int h) {
    GlfwWindow& self = from(window);
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) return;
    if (self.maxDrawableW_ > 0 && (w > self.maxDrawableW_ || h > self.maxDrawableH_)) {
        // Without a window manager nothing enforces the limits: the window goes back within
        // them before the next frame is drawn.
        w = std::min(w, self.maxDrawableW_);
        h = std::min(h, self.maxDrawableH_);
        glfwSetWindowSize(window, w, h);
    }
    self.reportedW_ = w;
    self.reportedH_ = h;
    if (self.listener_) self.listener_->windowResized(w, h);
}

// A minimised window has no client area; restoring brings its size back.
void GlfwWindow::onIconify(GLFWwindow* window, int iconified) {
    GlfwWindow& self = from(window);
    if (!self.listener_) return;
    if (iconified) {
        self.listener_->windowResized(0, 0);
        return;
    }
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    self.listener_->windowResized(w, h);
}

void GlfwWindow::onCursor(GLFWwindow* window, double x, double y) {
    GlfwWindow& self = from(window);
    if (!self.listener_ || self.mouseCaptured()) return;
    if (self.buttonsHeld_ > 0) {
        self.listener_->mouseDragged(static_cast<int>(x), static_cast<int>(y), self.heldButton_);
    } else {
        self.listener_->mouseMoved(static_cast<int>(x), static_cast<int>(y));
    }
}

void GlfwWindow::onMouseButton(GLFWwindow* window, int button, int action, int /*mods*/) {
    GlfwWindow& self = from(window);
    if (action == GLFW_PRESS) {
        ++self.buttonsHeld_;
        self.heldButton_ = mouseButton(button);
    } else if (self.buttonsHeld_ > 0) {
        --self.buttonsHeld_;
    }
    if (!self.listener_ || self.mouseCaptured()) return;
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    if (action == GLFW_PRESS) {
        self.listener_->mousePressed(static_cast<int>(x), static_cast<int>(y), mouseButton(button));
    } else {
        self.listener_->mouseReleased(static_cast<int>(x), static_cast<int>(y), mouseButton(button));
    }
}

void GlfwWindow::onClose(GLFWwindow* window) { from(window).requestQuit(); }

// GLFW names no window here; events are only dispatched while the main window's context is
// current, so that is the window to tell.
void GlfwWindow::onMonitor(GLFWmonitor* monitor, int event) {
    GLFWwindow* current = glfwGetCurrentContext();
    void* self = current ? glfwGetWindowUserPointer(current) : nullptr;
    if (!self) return;
    GlfwWindow& window = *static_cast<GlfwWindow*>(self);
    window.monitorsChanged_ = true;
    if (event == GLFW_DISCONNECTED && window.output_ && window.output_->monitor() == monitor) {
        window.outputMonitorLost_ = true;
    }
}

GLFWwindow* createWindow(int w, int h, ofWindowMode mode) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    // WM_CLASS after the program, as X programs name themselves, so window-manager rules can
    // place it (GLFW's own default is "glfw-application").
    glfwWindowHintString(GLFW_X11_CLASS_NAME, program_invocation_short_name);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, program_invocation_short_name);
    GLFWmonitor* monitor = nullptr;
    if (mode == OF_FULLSCREEN) {
        monitor = glfwGetPrimaryMonitor();
        if (const GLFWvidmode* video = monitor ? glfwGetVideoMode(monitor) : nullptr) {
            w = video->width;
            h = video->height;
        }
    }
    return glfwCreateWindow(w, h, "", monitor, nullptr);
}

void logNoWindow(const char* reason) {
    const char* display = std::getenv("DISPLAY");
    ofLogError() << "cannot open a window: " << reason << " (DISPLAY is " << (display ? display : "not set")
                 << "); start with --headless to run without a window";
}

} // namespace

std::unique_ptr<ofWindowBackend> ofCreateGlfwWindow(int w, int h, ofWindowMode mode) {
    if (w < 1 || h < 1) {
        ofLogError() << "cannot open a window of " << w << " x " << h << " pixels";
        return nullptr;
    }
    if (!glfwInit()) {
        logNoWindow(glfwErrorText());
        return nullptr;
    }
    ofWatchX11DisplayLoss();
    GLFWwindow* window = createWindow(w, h, mode);
    if (!window) {
        logNoWindow(glfwErrorText());
        glfwTerminate();
        return nullptr;
    }
    return std::make_unique<GlfwWindow>(window);
}
