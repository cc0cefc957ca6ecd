// The GLFW window under Xvfb, driven from outside like a performer would: xdotool input,
// screenshots, exit statuses. The probe prints every key and size it receives.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "WindowTestSupport.h"
#include "ofAppRunner.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::Rgb;
using testsupport::Xdo;

// The colours that the probe's fillQuadrants() and drawYellowSquare() paint; both sides must
// change together.
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kYellow{255, 255, 0};

// Searches everything printed so far and polls for up to five seconds, so a line that came earlier
// also counts. The added newline keeps "resize 640 36" from matching "resize 640 360". The start
// of the line is not checked, so "key 65" would also be found in "release key 65".
bool printed(Process& probe, const std::string& line) {
    return testsupport::waitUntil([&] { return probe.out().find(line + "\n") != std::string::npos; }, 5s);
}

// One virtual display serves the whole suite, while each test starts a probe of its own. A test's
// fixture object, and the probe it owns, is destroyed before TearDownTestSuite deletes the
// display.
class WindowTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { display_ = new testsupport::XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a display.
    void SetUp() override { ASSERT_TRUE(display_->ok()) << "Xvfb did not start"; }

    // Starts the probe and waits for its window; `window` stays 0 when it never shows.
    void startProbe(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {WINDOW_PROBE, "--title", "Probe"};
        args.insert(args.end(), extra.begin(), extra.end());
        probe = std::make_unique<Process>(args, display_->name());
        window = xdo().findWindow("Probe");
        ASSERT_NE(window, 0ul) << probe->err();
        // The window can be found before setup() has finished. Waiting for this line ensures that
        // the picture and the overlays are ready before any input is sent.
        ASSERT_TRUE(printed(*probe, "setup")) << probe->err();
    }

    Xdo xdo() const { return Xdo(display_->name()); }

    // The four quadrant centres of the client area show the pattern's colours.
    bool showsQuadrants(int width, int height) const {
        const auto shot = testsupport::screenshot(display_->name());
        if (!shot) return false;
        const auto g = xdo().geometry(window);
        if (!g) return false;
        // The screenshot covers the whole display, so the window's origin is added to each
        // position. For 1024x768 the four centres are (256, 192), (768, 192), (256, 576) and (768,
        // 576).
        const auto at = [&](int x, int y) { return shot->at(g->x + x, g->y + y); };
        return near(at(width / 4, height / 4), kRed) && near(at(3 * width / 4, height / 4), kGreen) &&
               near(at(width / 4, 3 * height / 4), kBlue) && near(at(3 * width / 4, 3 * height / 4), kWhite);
    }

    static testsupport::XvfbDisplay* display_;
    std::unique_ptr<Process> probe;
    unsigned long window = 0;
};

testsupport::XvfbDisplay* WindowTest::display_ = nullptr;

TEST_F(WindowTest, OpensTitledWindowWithRequestedClientArea) {
    startProbe();
    EXPECT_EQ(xdo().title(window), "Probe");
    const auto g = xdo().geometry(window);
    // Has to be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 1024);
    EXPECT_EQ(g->height, 768);
}

TEST_F(WindowTest, PictureFillsTheWindowAndFollowsItsSize) {
    startProbe();
    // Polled, because the setup line is printed before the first frame is drawn.
    EXPECT_TRUE(testsupport::waitUntil([&] { return showsQuadrants(1024, 768); }, 5s));

    ASSERT_TRUE(xdo().resize(window, 640, 360));
    EXPECT_TRUE(printed(*probe, "resize 640 360")) << probe->out();
    EXPECT_TRUE(testsupport::waitUntil([&] { return showsQuadrants(640, 360); }, 5s));
    // The probe has asked for 640x360 by now, in answer to the report, so the geometry is read
    // again after that request.
    const auto g = xdo().geometry(window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 640) << "asking for the reported size must not resize again";
    EXPECT_EQ(g->height, 360);
}

struct KeyCase {
    const char* keys; // xdotool key names
    int code;         // what keyPressed receives
};

TEST_F(WindowTest, KeysArriveAsTheirCharacterOrKeyCode) {
    // Letters arrive with shift applied: x is 120 and shift+x is 88, the code of a capital X.
    // Return and KP_Enter share 13, so the app cannot tell them apart.
    const KeyCase cases[] = {
        {"x", 120}, {"shift+x", 88}, {"Return", 13}, {"BackSpace", 8}, {"Tab", 9}, {"Delete", 127},
        {"Left", OF_KEY_LEFT}, {"Down", OF_KEY_DOWN}, {"F1", OF_KEY_F1}, {"Home", OF_KEY_HOME}, {"KP_Enter", 13},
        {"h", 104}, {"shift+s", 83}, {"1", 49},
    };
    startProbe();
    std::string keys, expected;
    for (const KeyCase& c : cases) {
        keys += std::string(c.keys) + " ";
        expected += "key " + std::to_string(c.code) + "\n";
    }
    ASSERT_TRUE(xdo().key(window, keys));
    // Keeps only lines that begin with "key ", which drops the "release key" lines and the line
    // from setup.
    const auto pressesOnly = [&] {
        std::string presses;
        std::istringstream lines(probe->out());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("key ", 0) == 0) presses += line + "\n";
        }
        return presses;
    };
    // The result is ignored on purpose: if the wait runs out, the comparison below fails and shows
    // both lists.
    testsupport::waitUntil([&] { return pressesOnly() == expected; }, 5s);
    EXPECT_EQ(pressesOnly(), expected);
}

// A held key repeats, and its release reports the code its press delivered.
TEST_F(WindowTest, HeldKeyRepeatsAndReleasesWithItsCode) {
    startProbe();
    // One xdotool call holds shift+a for 1.2 seconds, long enough for the repeat to start, and
    // then lets go of a before shift. The press delivered 65, a capital A, and the release must
    // report 65 as well.
    ASSERT_TRUE(testsupport::runCommand({"xdotool", "windowfocus", "--sync", std::to_string(window), "keydown",
                                         "shift+a", "sleep", "1.2", "keyup", "a", "keyup", "shift"},
                                        display_->name())
                    .status == 0);
    // Once the release has been printed, all repeats of the held key are in the output and can be
    // counted.
    ASSERT_TRUE(printed(*probe, "release key 65")) << probe->out();
    const std::string out = probe->out();
    size_t presses = 0;
    for (size_t at = out.find("key 65\n"); at != std::string::npos; at = out.find("key 65\n", at + 1)) {
        // Counts a match only at the start of a line. The text also occurs inside "release key
        // 65", where a space comes before it.
        if (at == 0 || out[at - 1] == '\n') ++presses;
    }
    EXPECT_GT(presses, 1u) << out;
}

TEST_F(WindowTest, ShapeRequestResizesOnceAndReportsTheNewSize) {
    startProbe({"--shape", "800", "600"});
    EXPECT_TRUE(printed(*probe, "resize 800 600")) << probe->out();
    // There is no event to wait for when checking that nothing more arrives, so a second report
    // gets a short time to appear.
    std::this_thread::sleep_for(300ms);
    const std::string out = probe->out();
    // The first and the last match are the same only if there is at most one; the check above
    // covers the case of none.
    EXPECT_EQ(out.find("resize "), out.rfind("resize ")) << "one report only\n" << out;
    const auto g = xdo().geometry(window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 800);
    EXPECT_EQ(g->height, 600);
}

TEST_F(WindowTest, MouseReachesTheAppOutsideTheGui) {
    startProbe();
    ASSERT_TRUE(xdo().mouseMove(300, 200));
    ASSERT_TRUE(xdo().click(1));
    // The buttons are numbered from 0 in the app: xdotool's button 1 arrives as 0, and its button
    // 3 as 2 in the drag below.
    EXPECT_TRUE(printed(*probe, "press 300 200 0")) << probe->out();
    EXPECT_TRUE(printed(*probe, "release 300 200 0")) << probe->out();
    ASSERT_TRUE(xdo().drag(100, 100, 400, 300, 3));
    EXPECT_TRUE(printed(*probe, "press 100 100 2")) << probe->out();
    EXPECT_TRUE(printed(*probe, "drag 400 300 2")) << probe->out();
    EXPECT_TRUE(printed(*probe, "release 400 300 2")) << probe->out();
}

TEST_F(WindowTest, EscapeEndsTheProcessWithStatusZero) {
    startProbe();
    ASSERT_TRUE(xdo().key(window, "Escape"));
    EXPECT_EQ(probe->wait(5s), 0);
    // Escape is handled by the window and never handed to keyPressed, so its code must not show
    // up.
    EXPECT_EQ(probe->out().find("key 27"), std::string::npos);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProcessWithStatusZero) {
    startProbe();
    ASSERT_TRUE(xdo().close(window));
    EXPECT_EQ(probe->wait(5s), 0);
    EXPECT_NE(probe->out().find("setup 1 update"), std::string::npos) << "exit() runs after the loop";
}

// Xvfb's swap does not wait for a refresh; the loop has to wait on its own. A small window
// keeps llvmpipe's drawing cheap, so what is left is the loop itself: a spinning loop burns a
// whole core and is always runnable; a paced one sleeps between frames. The runnable share
// still tells them apart when a loaded machine gives the spinning loop little CPU.
TEST_F(WindowTest, IdleLoopDoesNotSpinACore) {
    startProbe();
    ASSERT_TRUE(xdo().resize(window, 160, 120));
    ASSERT_TRUE(printed(*probe, "resize 160 120"));
    // Measured as a difference, so the CPU time spent on start-up and on the resize is left out.
    const double before = probe->cpuSeconds();
    int runnable = 0;
    const int samples = 100;
    for (int i = 0; i < samples; ++i) {
        // R is the state of a process that is running or ready to run. One hundred samples 20 ms
        // apart cover about two seconds, and fewer than 40 of them may find the loop in that
        // state.
        runnable += probe->schedulerState() == 'R' ? 1 : 0;
        std::this_thread::sleep_for(20ms);
    }
    const double used = probe->cpuSeconds() - before;
    // Half a second of CPU time over two seconds is a quarter of one core.
    EXPECT_LT(used, 0.5) << "CPU seconds used over two idle seconds";
    EXPECT_LT(runnable, samples * 4 / 10) << "samples that found the loop runnable";

    // Ending the probe makes exit() print the counts that are read below.
    ASSERT_TRUE(xdo().key(window, "Escape"));
    ASSERT_EQ(probe->wait(5s), 0);
    int updates = 0;
    const std::string out = probe->out();
    const size_t counts = out.find("setup 1 update ");
    // Must stop the test when the text is missing, since the position is used as an offset into
    // the string next.
    ASSERT_NE(counts, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + counts, "setup 1 update %d", &updates), 1) << out;
    // Without this a loop that had stalled would pass the two limits above, as it uses no CPU at
    // all.
    EXPECT_GT(updates, 10) << "the loop kept drawing while idle";
}

TEST_F(WindowTest, OverlaysDrawOverThePicture) {
    startProbe({"--overlay"});
    const auto overlaid = [](const testsupport::Image& s) {
        // The point (150, 150) lies inside the probe's square, and (250, 150) lies outside it but
        // still in the red quadrant. Checking both shows that the overlay covers only its own part
        // of the picture.
        return near(s.at(150, 150), kYellow) && near(s.at(250, 150), kRed);
    };
    EXPECT_TRUE(overlaid(testsupport::screenshotWhen(display_->name(), overlaid, 5s)));
}

TEST_F(WindowTest, KeysTypedIntoTheGuiDoNotReachTheApp) {
    startProbe({"--capture-keys"});
    // Typing may start only after the text field has taken the keyboard; earlier keys would go to
    // the app.
    ASSERT_TRUE(printed(*probe, "gui has the keyboard"));
    ASSERT_TRUE(xdo().type(window, "xa"));
    ASSERT_TRUE(xdo().key(window, "Escape"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(probe->running()) << "Escape while typing must not quit";
    // "key " with its space matches presses and releases alike, but not the probe's own message
    // "gui has the keyboard".
    EXPECT_EQ(probe->out().find("key "), std::string::npos) << probe->out();
}

TEST(WindowlessProbe, WithoutADisplaySaysWhyAndFails) {
    Process probe({WINDOW_PROBE}, "");
    const auto status = probe.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(probe.err().find("--headless"), std::string::npos) << probe.err();
    // The search also covers the summary line from exit(), which begins with the same word, so
    // neither call may have happened.
    EXPECT_EQ(probe.out().find("setup"), std::string::npos) << "setup must not run";
}

TEST(WindowlessProbe, HeadlessRunCallsSetupOnceAndEndsOnExit) {
    Process probe({WINDOW_PROBE, "--headless", "5", "--status", "3"}, "");
    EXPECT_EQ(probe.wait(10s), 3);
    // Compares the whole output, so an extra line would fail too. The fifth update asks for the
    // exit and its frame is still drawn, which makes both counts 5.
    EXPECT_EQ(probe.out(), "setup\nsetup 1 update 5 draw 5\n");
}

} // namespace
