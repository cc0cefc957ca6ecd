// A minimal application for window tests: a four-colour picture stretched over the window,
// with every key and size it receives printed to stdout.
//
//   window_probe [--title T] [--headless FRAMES] [--status N] [--shape W H] [--overlay]
//                [--capture-keys]
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"
#include "ofTexture.h"

namespace {

// What the command line asks for; a field keeps its default when its flag is absent.
struct ProbeOptions {
    std::string title = "Kelvane Probe";
    int headlessFrames = 0; // 0: a real window
    int status = 0;
    int shapeWidth = 0; // asked for in setup when set
    int shapeHeight = 0;
    bool overlay = false;
    bool captureKeys = false;
};

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
void fillQuadrants(ofPixels& pixels) {
    const int w = pixels.getWidth(), h = pixels.getHeight();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            // Three tightly packed bytes per pixel. The cast makes the offset a size_t computation
            // rather than an int one.
            unsigned char* p = pixels.getData() + (static_cast<size_t>(y) * w + x) * 3;
            // Red is lit where both flags agree, top-left and bottom-right; green covers the right
            // half and blue the bottom half. At bottom-right all three are 255, which gives white.
            // In the 64x48 pattern the halves begin at x = 32 and y = 24.
            p[0] = right == bottom ? 255 : 0;
            p[1] = right ? 255 : 0;
            p[2] = bottom ? 255 : 0;
        }
    }
}

// Flushes each line because stdout is normally block-buffered when it goes to a pipe, and a test
// waiting for a line would not see it until the process ended.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class ProbeApp : public ofBaseApp {
  public:
    explicit ProbeApp(ProbeOptions options) : options_(std::move(options)) {}

    void setup() override {
        ++setups_;
        ofSetWindowTitle(options_.title.c_str());
        width_ = ofGetWidth();
        height_ = ofGetHeight();
        pattern_.allocate(64, 48, OF_PIXELS_RGB);
        fillQuadrants(pattern_);
        texture_.allocate(pattern_);
        // The width alone decides whether a shape is requested. width_ and height_ keep the old
        // size until windowResized() delivers the new one.
        if (options_.shapeWidth > 0) ofSetWindowShape(options_.shapeWidth, options_.shapeHeight);
        if (options_.overlay) ofAddOverlay([] { drawYellowSquare(); });
        // The callback captures this, so it must not run after the app has been deleted.
        if (options_.captureKeys) ofAddOverlay([this] { drawFocusedTextField(); });
        // Printed last, so whoever reads this line knows that the title, the texture and the
        // overlays are in place.
        say("setup");
    }
    void update() override {
        ++updates_;
        ofBackground(100, 100, 100);
        // With headlessFrames at 0 the app never ends itself and runs until the window is closed
        // or Escape is pressed. Otherwise the frame that asks for the exit is still drawn, so 5
        // frames give "update 5 draw 5".
        if (options_.headlessFrames > 0 && updates_ == options_.headlessFrames) ofExit(options_.status);
    }
    void draw() override {
        ++draws_;
        ofSetHexColor(0xffffff);
        // Stretches the 64x48 pattern to the last known size, which keeps each quadrant at a
        // quarter of the window.
        texture_.draw(0, 0, static_cast<float>(width_), static_cast<float>(height_));
    }
    void exit() override {
        // The window tests search for this summary to learn that exit() ran and how many frames
        // there were, so its wording has to stay in step with them.
        say("setup " + std::to_string(setups_) + " update " + std::to_string(updates_) + " draw " +
            std::to_string(draws_));
    }
    void keyPressed(int key) override { say("key " + std::to_string(key)); }
    void keyReleased(int key) override { say("release key " + std::to_string(key)); }
    void mousePressed(int x, int y, int button) override { sayMouse("press", x, y, button); }
    void mouseDragged(int x, int y, int button) override { sayMouse("drag", x, y, button); }
    void mouseReleased(int x, int y, int button) override { sayMouse("release", x, y, button); }
    // Like the instrument: remember the size, then ask the window for it.
    void windowResized(int w, int h) override {
        width_ = w;
        height_ = h;
        say("resize " + std::to_string(w) + " " + std::to_string(h));
        ofSetWindowShape(w, h);
    }

  private:
    static void sayMouse(const char* what, int x, int y, int button) {
        say(std::string(what) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(button));
    }
    static void drawYellowSquare() {
        // The foreground list is drawn above all ImGui windows. The square covers 100 to 200 on
        // both axes, so a point such as (250, 150) still shows the picture.
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(100, 100), ImVec2(200, 200), IM_COL32(255, 255, 0, 255));
    }
    // A text field that keeps the keyboard, as a slider being typed into does.
    void drawFocusedTextField() {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("typing");
        // Applies to the next widget, so it has to come directly before InputText. Repeating it
        // each frame keeps the focus there.
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("text", typed_, sizeof typed_);
        ImGui::End();
        if (!toldCapture_ && ImGui::GetIO().WantCaptureKeyboard) say("gui has the keyboard");
        // Latches after the first capture, so the message is printed once and not on every frame.
        toldCapture_ = toldCapture_ || ImGui::GetIO().WantCaptureKeyboard;
    }

    ProbeOptions options_;
    ofPixels pattern_;
    ofTexture texture_;
    int width_ = 0;
    int height_ = 0;
    int setups_ = 0;
    int updates_ = 0;
    int draws_ = 0;
    char typed_[64] = {};
    bool toldCapture_ = false;
};

// Stops at the first argument it does not know. A flag whose value is missing also ends up there,
// since its branch requires the value to exist. atoi turns text that is no number into 0, which
// for --headless means a real window.
bool parse(int argc, char** argv, ProbeOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--title" && hasValue) {
            options.title = argv[++i];
        } else if (arg == "--headless" && hasValue) {
            options.headlessFrames = std::atoi(argv[++i]);
        } else if (arg == "--status" && hasValue) {
            options.status = std::atoi(argv[++i]);
        } else if (arg == "--shape" && i + 2 < argc) {
            // Each ++i consumes one value, so "--shape 800 600" moves the index by two and the
            // loop then steps to the next flag.
            options.shapeWidth = std::atoi(argv[++i]);
            options.shapeHeight = std::atoi(argv[++i]);
        } else if (arg == "--overlay") {
            options.overlay = true;
        } else if (arg == "--capture-keys") {
            options.captureKeys = true;
        } else {
            std::fprintf(stderr, "window_probe: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ProbeOptions options;
    // Status 2 marks a bad command line, before any window is set up.
    if (!parse(argc, argv, options)) return 2;
    if (options.headlessFrames > 0) {
        ofSetupHeadless(1024, 768);
    } else {
        ofSetupOpenGL(1024, 768, OF_WINDOW);
    }
    // The loop deletes the app, and the value given to ofExit becomes the status of the process.
    return ofRunApp(new ProbeApp(options));
}
