// The output window on a real two-monitor X server (Xorg's dummy driver), judged by
// screenshots of both monitors: the picture alone on the projector, fitted with black bars,
// whatever the control window shows; the monitor unplugged and plugged back while the
// instrument runs; a monitor missing at start; F11 fullscreen and back; keys typed into the
// output window; blackout and freeze over the output while the control window stays live.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "XorgDummyDisplay.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Image;
using testsupport::Rgb;
using testsupport::XorgDummyDisplay;

constexpr int camWidth = 512;
constexpr int camHeight = 384;
constexpr int controlWidth = 1024;
constexpr int controlHeight = 768;
constexpr auto patience = 30s; // the sanitizer build draws 1920 x 1080 in software, slowly

// The still source: four flat quadrants, top-left, top-right, bottom-left, bottom-right.
const Rgb quadrantColours[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};

struct Rect {
    int x0, y0, x1, y1; // x1 and y1 excluded
};

// The second monitor on the desktop, and where a fitted 4:3 picture lies on it: 1440 x 1080
// in the middle, 240-pixel bars either side.
constexpr Rect outputMonitor{XorgDummyDisplay::firstWidth, 0,
                             XorgDummyDisplay::firstWidth + XorgDummyDisplay::secondWidth,
                             XorgDummyDisplay::secondHeight};
constexpr int fittedWidth = XorgDummyDisplay::secondHeight * camWidth / camHeight;
constexpr int barWidth = (XorgDummyDisplay::secondWidth - fittedWidth) / 2;
constexpr Rect fittedPicture{outputMonitor.x0 + barWidth, 0, outputMonitor.x1 - barWidth, outputMonitor.y1};

std::string stillFrame() {
    std::string bytes;
    for (int y = 0; y < camHeight; ++y) {
        for (int x = 0; x < camWidth; ++x) {
            const Rgb c = quadrantColours[(x >= camWidth / 2 ? 1 : 0) + (y >= camHeight / 2 ? 2 : 0)];
            bytes += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        }
    }
    return bytes;
}

bool isBlack(Rgb c) { return c.r <= 2 && c.g <= 2 && c.b <= 2; }

// What a pixel of the output monitor must be: black in the bars, the quadrant's colour in the
// picture. Pixels within 3 of a seam or the picture's edge may be blended by the filtering
// and are not looked at (nothing -1).
int expectedQuadrant(int x, int y) {
    const Rect& p = fittedPicture;
    if (x < p.x0 - 3 || x >= p.x1 + 3) return 4; // a bar
    const int midX = (p.x0 + p.x1) / 2, midY = (p.y0 + p.y1) / 2;
    for (int edge : {p.x0, midX, p.x1}) {
        if (x >= edge - 3 && x < edge + 3) return -1;
    }
    for (int edge : {p.y0, midY, p.y1}) {
        if (y >= edge - 3 && y < edge + 3) return -1;
    }
    return (x >= midX ? 1 : 0) + (y >= midY ? 2 : 0);
}

// The pixels of the output monitor, sampled every 5, that are not what the fitted picture
// alone would show; a description of the first few.
std::string strayOutputPixels(const Image& shot) {
    if (shot.width < outputMonitor.x1 || shot.height < outputMonitor.y1) return "no whole screenshot";
    std::ostringstream stray;
    int count = 0;
    for (int y = 0; y < outputMonitor.y1; y += 5) {
        for (int x = outputMonitor.x0; x < outputMonitor.x1; x += 5) {
            const int quadrant = expectedQuadrant(x, y);
            if (quadrant < 0) continue;
            const Rgb c = shot.at(x, y);
            const bool right = quadrant == 4 ? isBlack(c) : testsupport::near(c, quadrantColours[quadrant], 2);
            if (right) continue;
            if (++count <= 5) stray << "(" << x << ", " << y << "): " << int(c.r) << "," << int(c.g) << "," << int(c.b) << " ";
        }
    }
    return count == 0 ? "" : std::to_string(count) + " stray pixels " + stray.str();
}

bool outputShowsPictureAlone(const Image& shot) { return strayOutputPixels(shot).empty(); }

// The control window's picture, stretched over 1024 x 768 at the origin, at its quadrant middles.
bool controlShowsPicture(const Image& shot) {
    const int probes[4][2] = {{controlWidth / 4 + 60, controlHeight / 4 + 60},
                              {controlWidth * 3 / 4, controlHeight / 4 + 100},
                              {controlWidth / 4, controlHeight * 3 / 4},
                              {controlWidth * 3 / 4, controlHeight * 3 / 4}};
    if (shot.width < controlWidth) return false;
    for (int q = 0; q < 4; ++q) {
        if (!testsupport::near(shot.at(probes[q][0], probes[q][1]), quadrantColours[q], 2)) return false;
    }
    return true;
}

// The quadrants through one XOR 128 record (the x key's default, on every channel).
Rgb xored(Rgb c) { return {uint8_t(c.r ^ 128), uint8_t(c.g ^ 128), uint8_t(c.b ^ 128)}; }

// Whether the output monitor's fitted picture shows the quadrants as `colour` maps them (away
// from the seams), or black everywhere when colour gives nothing.
bool outputShows(const Image& shot, Rgb (*colour)(Rgb)) {
    if (shot.width < outputMonitor.x1 || shot.height < outputMonitor.y1) return false;
    for (int y = 0; y < outputMonitor.y1; y += 9) {
        for (int x = outputMonitor.x0; x < outputMonitor.x1; x += 9) {
            const int quadrant = expectedQuadrant(x, y);
            if (quadrant < 0) continue;
            const Rgb c = shot.at(x, y);
            const bool right = quadrant == 4 || !colour ? isBlack(c) : testsupport::near(c, colour(quadrantColours[quadrant]), 3);
            if (!right) return false;
        }
    }
    return true;
}
Rgb same(Rgb c) { return c; }

// The control window's picture at its quadrant middles, as `colour` maps them.
bool controlShows(const Image& shot, Rgb (*colour)(Rgb)) {
    const int probes[4][2] = {{controlWidth / 4 + 60, controlHeight / 4 + 60},
                              {controlWidth * 3 / 4, controlHeight / 4 + 100},
                              {controlWidth / 4, controlHeight * 3 / 4},
                              {controlWidth * 3 / 4, controlHeight * 3 / 4}};
    if (shot.width < controlWidth) return false;
    for (int q = 0; q < 4; ++q) {
        if (!testsupport::near(shot.at(probes[q][0], probes[q][1]), colour(quadrantColours[q]), 3)) return false;
    }
    return true;
}

// Pixels of a mark's colour at the top middle of the control window.
int markPixels(const Image& shot, Rgb colour) {
    int count = 0;
    for (int y = 8; y < 45 && y < shot.height; ++y)
        for (int x = 250; x < controlWidth - 250 && x < shot.width; ++x) count += testsupport::near(shot.at(x, y), colour, 30);
    return count;
}
const Rgb blackoutMark{0x80, 0x80, 0xff};
const Rgb freezeMark{0x40, 0xe0, 0xff};

long changedPixels(const Image& a, const Image& b, const Rect& r) {
    if (a.width < r.x1 || b.width < r.x1 || a.height < r.y1 || b.height < r.y1) return long(r.x1 - r.x0) * (r.y1 - r.y0);
    long changed = 0;
    for (int y = r.y0; y < r.y1; y += 2) {
        for (int x = r.x0; x < r.x1; x += 2) changed += !testsupport::near(a.at(x, y), b.at(x, y), 2);
    }
    return changed;
}

// One server for the suite: starting Xorg takes a while.
class OutputWindowTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = std::make_unique<XorgDummyDisplay>();
        char pattern[] = "/tmp/kelvane-stage-XXXXXX";
        if (mkdtemp(pattern)) {
            folder = pattern;
            std::ofstream(folder + "/still.rgb", std::ios::binary) << stillFrame() << stillFrame();
        }
    }
    static void TearDownTestSuite() {
        server.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    void SetUp() override {
        ASSERT_TRUE(server->ok()) << server->failure();
        ASSERT_FALSE(folder.empty());
        // A test that failed half-way may have left the second monitor unplugged.
        ASSERT_TRUE(server->plugSecond());
    }

    // Escape twice (the first only asks while the output window is open) ends every run with
    // status 0 and no sanitizer report.
    void TearDown() override {
        if (!app) return;
        if (app->running()) {
            EXPECT_TRUE(xdo().key(window, "Escape Escape"));
            EXPECT_EQ(app->wait(patience), std::optional<int>(0)) << log();
        }
        EXPECT_EQ(log().find("runtime error"), std::string::npos) << log();
        EXPECT_EQ(log().find("Sanitizer"), std::string::npos) << log();
    }

    testsupport::Xdo xdo() const { return testsupport::Xdo(server->name()); }
    std::string log() const { return app ? app->out() + app->err() : std::string(); }

    // Presses the keys and waits for a settled screen on which the check holds.
    bool keysShow(unsigned long target, const std::string& keys, const std::function<bool(const Image&)>& check) {
        if (!xdo().key(target, keys)) return false;
        return check(settledShotWhen(check));
    }

    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KELVANE_BINARY, "--source", folder + "/still.rgb"};
        argv.insert(argv.end(), args.begin(), args.end());
        app = std::make_unique<testsupport::Process>(argv, server->name());
        ASSERT_TRUE(app->started());
        window = xdo().findWindow("Kelvane", patience);
        ASSERT_NE(window, 0ul) << log();
        // The pointer rests where no panel and no settings window is.
        ASSERT_EQ(testsupport::runCommand({"xdotool", "mousemove", "512", "740"}, server->name()).status, 0);
    }

    // The first screenshot, equal to the one before it, for which the check holds; the last
    // one taken when none does in time.
    Image settledShotWhen(const testsupport::ScreenCheck& check) const {
        return testsupport::settledScreenshotWhen(server->name(), check, patience);
    }

    static std::unique_ptr<XorgDummyDisplay> server;
    static std::string folder;
    std::unique_ptr<testsupport::Process> app;
    unsigned long window = 0;
};

std::unique_ptr<XorgDummyDisplay> OutputWindowTest::server;
std::string OutputWindowTest::folder;

TEST_F(OutputWindowTest, OneLinePerMonitorAtStart) {
    start({});
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::linesWith(log(), "monitor 2:") == 1; }, patience)) << log();
    EXPECT_EQ(testsupport::linesWith(log(), "[notice] monitor 1: DUMMY0 1280 x 1024 at 0,0"), 1) << log();
    EXPECT_EQ(testsupport::linesWith(log(), "[notice] monitor 2: DUMMY1 1920 x 1080 at 1280,0"), 1) << log();
    // Without --output-monitor there is no second window.
    EXPECT_FALSE(outputShowsPictureAlone(settledShotWhen(controlShowsPicture)));
    EXPECT_EQ(xdo().findWindow("Kelvane output", 1s), 0ul);
}

TEST_F(OutputWindowTest, TheOutputMonitorShowsThePictureAloneFittedEvenWithTheSettingsOpen) {
    start({"--output-monitor", "2"});
    const Image first = settledShotWhen([](const Image& s) { return outputShowsPictureAlone(s) && controlShowsPicture(s); });
    EXPECT_EQ(strayOutputPixels(first), "");
    EXPECT_TRUE(controlShowsPicture(first));
    EXPECT_EQ(testsupport::linesWith(log(), "[notice] output window on monitor 2: DUMMY1 1920 x 1080"), 1) << log();
    // The panels stay on the control monitor: the control panel's rows cover the red quadrant.
    EXPECT_FALSE(testsupport::near(first.at(100, 9), quadrantColours[0], 2));

    // The camera settings window opens over the control window's middle, and only there.
    ASSERT_TRUE(xdo().key(window, "s"));
    const Rect middle{controlWidth / 2 - 150, controlHeight / 2 - 40, controlWidth / 2 + 150, controlHeight / 2 + 40};
    const Image open = settledShotWhen([&](const Image& s) { return changedPixels(first, s, middle) > 0; });
    EXPECT_GT(changedPixels(first, open, middle), 0);
    EXPECT_EQ(strayOutputPixels(open), "");
}

// Fill keeps the aspect and cuts the picture's top and bottom: no bars, the seams in the middle.
// (Stretch differs from fill only in what is cut, which flat quadrants do not show; the
// placement of all three is tested in output_test.)
TEST_F(OutputWindowTest, FillCoversTheOutputMonitor) {
    start({"--output-monitor", "2", "--aspect", "fill"});
    const int midX = (outputMonitor.x0 + outputMonitor.x1) / 2, midY = outputMonitor.y1 / 2;
    const auto covers = [&](const Image& s) {
        return s.width >= outputMonitor.x1 && testsupport::near(s.at(outputMonitor.x0 + 2, 2), quadrantColours[0], 2) &&
               testsupport::near(s.at(outputMonitor.x1 - 3, 2), quadrantColours[1], 2) &&
               testsupport::near(s.at(outputMonitor.x0 + 2, outputMonitor.y1 - 3), quadrantColours[2], 2) &&
               testsupport::near(s.at(outputMonitor.x1 - 3, outputMonitor.y1 - 3), quadrantColours[3], 2) &&
               testsupport::near(s.at(midX - 6, midY - 6), quadrantColours[0], 2) &&
               testsupport::near(s.at(midX + 6, midY + 6), quadrantColours[3], 2);
    };
    EXPECT_TRUE(covers(settledShotWhen(covers))) << log();
}

TEST_F(OutputWindowTest, UnpluggingClosesTheOutputWithOneLineAndPluggingBringsItBack) {
    start({"--output-monitor", "2"});
    const Image first = settledShotWhen([](const Image& s) { return outputShowsPictureAlone(s); });
    ASSERT_EQ(strayOutputPixels(first), "");

    ASSERT_TRUE(server->unplugSecond());
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::linesWith(log(), "was disconnected") >= 1; }, patience)) << log();
    EXPECT_EQ(xdo().findWindow("Kelvane output", 1s), 0ul);
    // The control window goes on: its picture still shows, and a key still reaches it.
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(controlShowsPicture(settledShotWhen(controlShowsPicture)));

    ASSERT_TRUE(server->plugSecond());
    const Image back = settledShotWhen([](const Image& s) { return outputShowsPictureAlone(s); });
    EXPECT_EQ(strayOutputPixels(back), "") << log();
    EXPECT_TRUE(controlShowsPicture(back));
    EXPECT_EQ(testsupport::linesWith(log(), "was disconnected"), 1) << log();
    EXPECT_EQ(testsupport::linesWith(log(), "output window on monitor 2"), 2) << log();
}

TEST_F(OutputWindowTest, AMonitorMissingAtStartGetsOneLineAndTheRunGoesOn) {
    start({"--output-monitor", "3"});
    const Image shot = settledShotWhen(controlShowsPicture);
    EXPECT_TRUE(controlShowsPicture(shot));
    EXPECT_EQ(testsupport::linesWith(log(), "monitor 3 is not connected"), 1) << log();
    EXPECT_EQ(xdo().findWindow("Kelvane output", 1s), 0ul);
}

TEST_F(OutputWindowTest, F11PutsTheControlWindowFullscreenOnItsMonitorAndBack) {
    start({"--output-monitor", "2"});
    settledShotWhen(controlShowsPicture);
    const auto sizeIs = [&](int x, int y, int w, int h) {
        return testsupport::waitUntil(
            [&] {
                const auto g = xdo().geometry(window);
                return g && g->x == x && g->y == y && g->width == w && g->height == h;
            },
            patience);
    };
    ASSERT_TRUE(sizeIs(0, 0, controlWidth, controlHeight));
    ASSERT_TRUE(xdo().key(window, "F11"));
    EXPECT_TRUE(sizeIs(0, 0, XorgDummyDisplay::firstWidth, XorgDummyDisplay::firstHeight));
    // The picture stretches over the whole monitor, the output window stays as it was.
    const Image full = settledShotWhen([](const Image& s) {
        return testsupport::near(s.at(1270, 1014), quadrantColours[3], 2) && outputShowsPictureAlone(s);
    });
    EXPECT_TRUE(testsupport::near(full.at(1270, 1014), quadrantColours[3], 2));
    EXPECT_EQ(strayOutputPixels(full), "");
    ASSERT_TRUE(xdo().key(window, "F11"));
    EXPECT_TRUE(sizeIs(0, 0, controlWidth, controlHeight));
}

// The projector's window passes its keys to the same handler: a click there (which moves the
// keyboard to it under a window manager) leaves every key working.
TEST_F(OutputWindowTest, KeysTypedIntoTheOutputWindowReachTheInstrument) {
    start({"--output-monitor", "2"});
    ASSERT_EQ(strayOutputPixels(settledShotWhen(outputShowsPictureAlone)), "") << log();
    const unsigned long output = xdo().findWindow("Kelvane output", patience);
    ASSERT_NE(output, 0ul);
    // x appends an XOR 128: both windows show it.
    EXPECT_TRUE(keysShow(output, "x", [](const Image& s) { return outputShows(s, xored) && controlShows(s, xored); }));
    // h hides the panels: the control panel's corner shows the picture.
    EXPECT_TRUE(keysShow(output, "h", [](const Image& s) {
        return testsupport::near(s.at(100, 9), xored(quadrantColours[0]), 2) && outputShows(s, xored);
    }));
    // F5 from the output window blacks it out; Escape there asks before it ends anything.
    EXPECT_TRUE(keysShow(output, "F5", [](const Image& s) { return outputShows(s, nullptr) && controlShows(s, xored); }));
    ASSERT_TRUE(xdo().key(output, "Escape"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return log().find("press Escape again") != std::string::npos; }, patience));
    EXPECT_TRUE(app->running());
}

// Blackout fades the output to black and back; it survives chain edits and clears, and never
// reaches the control window, which shows the live picture and a mark. (Blackout and freeze are
// two tests: each screenshot of both monitors is slow on a loaded machine.)
TEST_F(OutputWindowTest, BlackoutDarkensTheOutputWhileTheControlWindowStaysLive) {
    start({"--output-monitor", "2", "--blackout-fade", "0.2"});
    ASSERT_EQ(strayOutputPixels(settledShotWhen(outputShowsPictureAlone)), "") << log();

    ASSERT_TRUE(xdo().key(window, "F5"));
    const Image blackedOut = settledShotWhen([](const Image& s) { return outputShows(s, nullptr) && controlShows(s, same); });
    EXPECT_TRUE(outputShows(blackedOut, nullptr));
    EXPECT_TRUE(controlShows(blackedOut, same));
    EXPECT_GT(markPixels(blackedOut, blackoutMark), 20);
    // A chain edit and a clear change the control window only.
    EXPECT_TRUE(keysShow(window, "x BackSpace", [](const Image& s) { return outputShows(s, nullptr) && controlShows(s, xored); }));
    // Back: the live picture, edits included.
    EXPECT_TRUE(keysShow(window, "F5", [](const Image& s) { return outputShows(s, xored) && markPixels(s, blackoutMark) == 0; }));
    EXPECT_EQ(testsupport::linesWith(log(), "blackout: the output fades to black"), 1) << log();
    EXPECT_EQ(testsupport::linesWith(log(), "blackout ended: the output comes back"), 1) << log();
}

// Freeze holds the output's picture while the chain goes on behind it; a blackout over a freeze
// fades the held picture and comes back to it; letting go shows the live picture again.
TEST_F(OutputWindowTest, FreezeHoldsTheOutputWhileTheChainChangesBehindIt) {
    start({"--output-monitor", "2", "--blackout-fade", "0.2"});
    EXPECT_TRUE(keysShow(window, "x", [](const Image& s) { return outputShows(s, xored) && controlShows(s, xored); })) << log();

    // The XORed picture is held while a second XOR brings the control window back.
    ASSERT_TRUE(xdo().key(window, "F6"));
    const Image frozen = settledShotWhen([](const Image& s) { return markPixels(s, freezeMark) > 20; });
    EXPECT_GT(markPixels(frozen, freezeMark), 20);
    EXPECT_TRUE(keysShow(window, "x", [](const Image& s) { return outputShows(s, xored) && controlShows(s, same); }));
    // Blackout over a freeze, and back to the held picture.
    EXPECT_TRUE(keysShow(window, "F5", [](const Image& s) { return outputShows(s, nullptr); }));
    EXPECT_TRUE(keysShow(window, "F5", [](const Image& s) { return outputShows(s, xored); }));
    // Let go: the live picture again.
    EXPECT_TRUE(keysShow(window, "F6", [](const Image& s) { return outputShows(s, same) && markPixels(s, freezeMark) == 0; }));
    EXPECT_EQ(testsupport::linesWith(log(), "freeze: the output holds its picture"), 1) << log();
    EXPECT_EQ(testsupport::linesWith(log(), "freeze ended: the output shows the live picture"), 1) << log();
}

} // namespace
