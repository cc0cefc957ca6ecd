// The main loop on the windowless back end, and the drawing calls without an OpenGL context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofTexture.h"

namespace {

// Writes down every call the loop makes, in order; `frames` updates, then ofExit(status).
class RecordingApp : public ofBaseApp {
  public:
    // The list is held by reference and written to even by the destructor, so it must outlive the
    // app, which ofRunApp deletes. The tests therefore declare their Calls before creating the
    // app.
    RecordingApp(std::vector<std::string>& calls, int frames, int status = 0)
        : calls_(calls), frames_(frames), status_(status) {}
    ~RecordingApp() override { calls_.push_back("deleted"); }

    void setup() override {
        calls_.push_back("setup");
        // With 0 frames the exit has to be asked for here, since updates_ is already 1 when
        // update() first compares it.
        if (frames_ == 0) ofExit(status_);
    }
    void update() override {
        ++updates_;
        calls_.push_back("update");
        // The hook runs before the exit check, so it also sees the last update. Numbers passed to
        // it start at 1.
        if (onUpdate) onUpdate(updates_);
        if (updates_ == frames_) ofExit(status_);
    }
    void draw() override { calls_.push_back("draw"); }
    void exit() override { calls_.push_back("exit"); }
    void windowResized(int w, int h) override {
        calls_.push_back("resized " + std::to_string(w) + "x" + std::to_string(h));
        // Sends the reported size straight back as a request. The loop must treat it as no change,
        // or each report would cause another one.
        ofSetWindowShape(w, h);
    }

    std::function<void(int update)> onUpdate;

  private:
    std::vector<std::string>& calls_;
    int frames_;
    int status_;
    int updates_ = 0;
};

using Calls = std::vector<std::string>;

TEST(HeadlessLoop, RunsSetupOnceThenFramesUntilExitThenDeletesTheApp) {
    Calls calls;
    ofSetupHeadless(640, 480);
    // The exit is requested inside the third update, yet that frame is still drawn before exit()
    // runs. The 7 given to ofExit comes back as the result of ofRunApp.
    EXPECT_EQ(ofRunApp(new RecordingApp(calls, 3, 7)), 7);
    EXPECT_EQ(calls, (Calls{"setup", "update", "draw", "update", "draw", "update", "draw", "exit", "deleted"}));
}

TEST(HeadlessLoop, ExitDuringSetupEndsBeforeTheFirstUpdate) {
    Calls calls;
    ofSetupHeadless(640, 480);
    EXPECT_EQ(ofRunApp(new RecordingApp(calls, 0, 4)), 4);
    EXPECT_EQ(calls, (Calls{"setup", "exit", "deleted"}));
}

TEST(HeadlessLoop, WithoutAWindowNothingRunsAndTheAppIsDeleted) {
    Calls calls;
    // No setup call came first, so the app is deleted without setup() or exit() being called, and
    // the result is nonzero. A null app also gives a nonzero result.
    EXPECT_NE(ofRunApp(new RecordingApp(calls, 1)), 0);
    EXPECT_EQ(calls, (Calls{"deleted"}));
    EXPECT_NE(ofRunApp(nullptr), 0);
}

TEST(HeadlessLoop, KnowsItsSizeAndThatItIsHeadless) {
    Calls calls;
    ofSetupHeadless(320, 200);
    auto* app = new RecordingApp(calls, 1);
    int width = 0, height = 0;
    bool headless = false;
    // The values are read during an update because the window no longer exists once ofRunApp has
    // returned. Capturing locals by reference works since the loop finishes inside this test.
    app->onUpdate = [&](int) {
        width = ofGetWidth();
        height = ofGetHeight();
        headless = ofIsHeadless();
    };
    ofRunApp(app);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_TRUE(headless);
    EXPECT_FALSE(ofIsHeadless()) << "the window goes with the loop";
}

// A shape request is remembered at once and reported between frames, only when it changes.
TEST(HeadlessLoop, ShapeChangesAreReportedOnceBetweenFrames) {
    Calls calls;
    ofSetupHeadless(1024, 768);
    auto* app = new RecordingApp(calls, 4);
    app->onUpdate = [&](int update) {
        if (update == 1) ofSetWindowShape(1024, 768); // the same size: nothing
        if (update == 2) {
            ofSetWindowShape(800, 600);
            // The new width is readable in the same update, although the resize is reported only
            // after that frame's draw. The expected list therefore has "width 800", then "draw",
            // then "resized 800x600".
            calls.push_back("width " + std::to_string(ofGetWidth()));
        }
        // Zero is a size like any other here: it is reported once, and the app's echo of 0x0 adds
        // no second report.
        if (update == 3) ofSetWindowShape(0, 0); // a minimised window's size
    };
    ofRunApp(app);
    EXPECT_EQ(calls, (Calls{"setup", "update", "draw", "update", "width 800", "draw", "resized 800x600", "update",
                            "draw", "resized 0x0", "update", "draw", "exit", "deleted"}));
}

TEST(BetweenFrames, RunsAfterDrawAndBeforeTheNextUpdate) {
    Calls calls;
    ofSetupHeadless(64, 64);
    auto* app = new RecordingApp(calls, 3);
    app->onUpdate = [&](int update) {
        if (update != 1) return;
        // Work queued from inside queued work waits for the next gap. Queued in update 1,
        // "between" runs after the first draw and the inner call after the second, with a whole
        // frame separating them.
        ofRunBetweenFrames([&] {
            calls.push_back("between");
            ofRunBetweenFrames([&] { calls.push_back("queued by between"); });
        });
    };
    ofRunApp(app);
    EXPECT_EQ(calls, (Calls{"setup", "update", "draw", "between", "update", "draw", "queued by between", "update",
                            "draw", "exit", "deleted"}));
}

TEST(BetweenFrames, RunsAtOnceWhenNoLoopRuns) {
    bool ran = false;
    // The call has to finish before it returns, as the check on the next line relies on it.
    ofRunBetweenFrames([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// Overlays belong to the GUI frame, which a headless run does not have.
TEST(Overlays, DoNotRunWithoutAGuiFrame) {
    Calls calls;
    int overlayRuns = 0;
    // The overlay refers to a local counter, so it is removed before the test ends and cannot be
    // run later with a dangling reference.
    const int handle = ofAddOverlay([&] { ++overlayRuns; });
    ofSetupHeadless(64, 64);
    ofRunApp(new RecordingApp(calls, 3));
    ofRemoveOverlay(handle);
    EXPECT_EQ(overlayRuns, 0);
}

// Keeps each log line while it exists. The sink holds a raw pointer to it, so the destructor
// clears the sink.
struct LogCapture {
    LogCapture() { ofSetLogSink(&LogCapture::keep, this); }
    ~LogCapture() { ofSetLogSink(nullptr, nullptr); }
    static void keep(ofLogLevel, const std::string& line, void* self) {
        static_cast<LogCapture*>(self)->lines.push_back(line);
    }
    std::vector<std::string> lines;
};

TEST(NoDisplay, SaysWhyOnceAndRunsNothing) {
    const char* saved = std::getenv("DISPLAY");
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // variable is unset.
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Installed before the window setup so that a message from either that call or ofRunApp is
    // caught.
    LogCapture log;
    Calls calls;
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    const int status = ofRunApp(new RecordingApp(calls, 1));
    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would find no DISPLAY.
    if (saved) setenv("DISPLAY", display.c_str(), 1);

    EXPECT_NE(status, 0);
    EXPECT_EQ(calls, (Calls{"deleted"}));
    // Must be an ASSERT, as the lines below read the first entry. rfind with position 0 tests
    // whether the line starts with the prefix.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("[error] cannot open a window: ", 0), 0u) << log.lines[0];
    EXPECT_NE(log.lines[0].find("--headless"), std::string::npos) << log.lines[0];
}

// Without a context the texture still knows its size, so headless runs behave alike.
TEST(TextureWithoutContext, RecordsTheSizeAndDrawsNothing) {
    ofPixels small, large;
    small.allocate(8, 6, OF_PIXELS_RGB);
    large.allocate(16, 12, OF_PIXELS_RGB);
    ofTexture texture;
    EXPECT_FALSE(texture.isAllocated());
    texture.allocate(small);
    EXPECT_TRUE(texture.isAllocated());
    EXPECT_EQ(texture.getWidth(), 8);
    EXPECT_EQ(texture.getHeight(), 6);
    // Loading a frame of another size replaces the recorded one: 8x6 becomes 16x12 without a
    // second allocate().
    texture.loadData(large);
    EXPECT_EQ(texture.getWidth(), 16);
    EXPECT_EQ(texture.getHeight(), 12);
    // These calls have no result to check; they only have to return normally without a context.
    texture.draw(0, 0, 100, 100);
    ofBackground(100, 100, 100);
    ofSetHexColor(0xffffff);
    ofEnableAlphaBlending();
    EXPECT_FALSE(ofIsGlContextCurrent());
}

// Headless there are no monitors: the output window says why it cannot open, draws
// nothing, and fullscreen is a harmless no-op.
TEST(HeadlessLoop, HasNoMonitorsAndNoOutputWindow) {
    Calls calls;
    ofSetupHeadless(640, 480);
    RecordingApp* app = new RecordingApp(calls, 2);
    // The starting values of opened and monitors are the opposite of what is expected, so the test
    // fails if the hook never runs.
    bool opened = true, drawn = false;
    std::string error;
    size_t monitors = 1;
    app->onUpdate = [&](int update) {
        if (update != 1) return;
        monitors = ofGetMonitors().size();
        opened = ofOpenOutputWindow(1, "output", [&](int, int) { drawn = true; }, &error);
        ofToggleFullscreen();
    };
    EXPECT_EQ(ofRunApp(app), 0);
    EXPECT_EQ(monitors, 0u);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, "a headless run has no monitors");
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(ofHasOutputWindow());
    EXPECT_EQ(calls, (Calls{"setup", "update", "draw", "update", "draw", "exit", "deleted"}));
}

} // namespace
