// An input storm on the instrument in a real window: thousands of random keys, clicks and
// drags over both panels, and resizes down to 1 x 1 and up to 4000 x 3000 while the test
// picture keeps arriving. The process must stay alive, keep answering, hold its memory flat
// after the warm-up, and end with status 0 on Escape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using Random = std::mt19937;

// The chain panel's layout at the start width: 200 wide at the right edge, one 18-pixel row
// per entry. Without LIMIT records (which the storm never adds) every record takes three rows,
// so "Delete V1" of an n-record chain has its middle at 81 + 54 n.
constexpr int chainPanelX = 1024 - 200;
constexpr int rowHeight = 18;
int deleteButtonY(int records) { return 4 * rowHeight + 3 * rowHeight * records + rowHeight / 2; }
// The most records whose "Delete V1" still lies inside the 768-pixel window.
constexpr int sweepRecords = 12;
// Nothing of either panel lies here: a click drops any focus the panels hold.
constexpr int emptyX = 512, emptyY = 700;

long residentKiB(pid_t pid) {
    const std::string statm = testsupport::readFile("/proc/" + std::to_string(pid) + "/statm");
    long pages = 0, resident = 0;
    if (std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident) != 2) return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int pick(Random& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB before reuse,
// which would read as growth: a small one keeps the figures about the program. (Ignored by
// builds without the sanitizer.)
std::string sanitizerOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given ? given : "";
    return "ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") + "quarantine_size_mb=4";
}

struct StormCounts {
    long keys = 0, clicks = 0, drags = 0, resizes = 0;
};

class InputStormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display.ok());
        app = std::make_unique<Process>(std::vector<std::string>{KELVANE_BINARY, "--source", "test", "--stats"},
                                        display.name(), std::vector<std::string>{sanitizerOptions()});
        ASSERT_TRUE(app->started());
        window = xdo.findWindow("Kelvane");
        ASSERT_NE(window, 0ul) << app->err();
    }

    // One xdotool run of many commands: far cheaper than a process per event.
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return testsupport::runCommand(args, display.name(), 30s).status == 0;
    }

    void round() {
        pointerBatch();
        oddSize();
        toggleBatch();
        deleteSweep();
    }

    // Random keys without Escape, h, s, and never LIMIT's l (the layout below counts on it);
    // two in a hundred append records.
    void keyBatch(Random& keyRandom) {
        auto pick = [&](int low, int high) { return ::pick(keyRandom, low, high); };
        static const char* const plain[] = {
            "q", "w", "e", "t", "y", "i", "p", "f", "g", "j", "k", "z", "c", "v", "b", "n",
            "Q", "W", "E", "T", "Y", "I", "P", "F", "G", "J", "K", "Z", "C", "V", "B", "N",
            "0", "1", "5", "9", "space", "minus", "period", "comma", "slash", "Return", "Tab",
            "BackSpace", "Delete", "Left", "Right", "Up", "Down", "Home", "End", "F1", "F5",
            "Insert", "Prior", "Next"};
        static const char* const adding[] = {"x", "a", "o", "r", "m", "u", "d",
                                             "X", "A", "O", "R", "M", "U", "D"};
        std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(window), "key",
                                          "--delay", "1"};
        const int count = 100;
        const int addAt[] = {pick(0, count - 1), pick(0, count - 1)};
        for (int i = 0; i < count; ++i) {
            const bool add = i == addAt[0] || i == addAt[1];
            args.push_back(add ? adding[pick(0, 13)] : plain[pick(0, 55)]);
        }
        xdotool(args);
        keys += count;
    }

    // Clicks and drags over the field sliders, two add buttons (LIMIT's excluded) and the
    // upper part of the chain panel, each given a frame or two to land.
    void pointerBatch() {
        std::vector<std::string> args;
        auto sleepFrame = [&] { args.insert(args.end(), {"sleep", "0.03"}); };
        auto clickAt = [&](int x, int y) {
            args.insert(args.end(), {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
            sleepFrame();
            ++counts.clicks;
        };
        auto dragAlong = [&](int x0, int x1, int y) {
            args.insert(args.end(), {"mousemove", std::to_string(x0), std::to_string(y), "mousedown", "1"});
            sleepFrame();
            args.insert(args.end(), {"mousemove", std::to_string(x1), std::to_string(y)});
            sleepFrame();
            args.insert(args.end(), {"mouseup", "1"});
            sleepFrame();
            ++counts.drags;
        };
        for (int i = 0; i < 6; ++i) clickAt(pick(random, 2, 190), pick(random, 20, 106));
        for (int i = 0; i < 2; ++i) clickAt(pick(random, 2, 190), pick(random, 110, 230));
        for (int i = 0; i < 4; ++i) dragAlong(pick(random, 2, 190), pick(random, -50, 300), pick(random, 20, 106));
        for (int i = 0; i < 4; ++i)
            dragAlong(pick(random, chainPanelX + 2, 1020), pick(random, chainPanelX - 60, 1100), pick(random, 40, 140));
        clickAt(emptyX, emptyY);
        xdotool(args);
    }

    // A size from the extremes (or the window taken off the screen and back, which is what
    // minimising does without a window manager), then back to the start size for the panels'
    // known layout.
    void oddSize() {
        const int sizes[][2] = {{1, 1}, {4000, 3000}, {1, 768}, {3000, 1}, {200, 150}, {1280, 1024}};
        const std::string w = std::to_string(window);
        const int which = pick(random, 0, 6);
        if (which == 6) {
            xdotool({"windowunmap", "--sync", w, "sleep", "0.1", "windowmap", "--sync", w, "sleep", "0.05"});
        } else {
            xdotool({"windowsize", w, std::to_string(sizes[which][0]), std::to_string(sizes[which][1]),
                     "sleep", "0.1"});
        }
        backToStartSize();
        ++counts.resizes;
    }

    // The window can answer a size it was given a moment ago by asking for it again, after a
    // newer one (QuickSuccessionOfSizesEndsAtTheLastOne); the storm needs the start size, so it asks until it
    // holds.
    // A loaded machine may take seconds over a frame of a huge window, so each ask gets time.
    bool backToStartSize() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            xdotool({"windowsize", std::to_string(window), "1024", "768", "sleep", "0.2"});
            if (testsupport::waitUntil(
                    [&] {
                        const auto g = xdo.geometry(window);
                        return g && g->width == 1024 && g->height == 768;
                    },
                    attempt < 5 ? 200ms : 3s))
                return true;
        }
        return false;
    }

    // Hide and show the panels, open and close the camera settings: in pairs, after a click
    // beside the panels so that no slider takes the keys as text.
    void toggleBatch() {
        xdotool({"mousemove", std::to_string(emptyX), std::to_string(emptyY), "click", "1", "sleep", "0.03",
                 "windowfocus", "--sync", std::to_string(window), "key", "--delay", "20", "h", "H", "s", "S"});
        keys += 4;
        counts.clicks += 1;
    }

    // Clicks where "Delete V1" is for every chain length from the longest down: whatever the
    // chain holds, the clicks below its button then land on it one after the other and empty
    // it, which keeps the chain's length, and so the memory it rightly takes, bounded.
    void deleteSweep() {
        std::vector<std::string> args;
        for (int n = sweepRecords; n >= 0; --n) {
            args.insert(args.end(), {"mousemove", std::to_string(chainPanelX + 100), std::to_string(deleteButtonY(n)),
                                     "click", "1", "sleep", "0.04"});
            ++counts.clicks;
        }
        xdotool(args);
    }

    // Keys stream in from a second xdotool while the pointer and the window sizes go on,
    // as with a performer at the keyboard and another at the mouse.
    void stormFor(std::chrono::seconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        std::thread keyStream([this, end] {
            Random keyRandom(random());
            while (std::chrono::steady_clock::now() < end) keyBatch(keyRandom);
        });
        while (std::chrono::steady_clock::now() < end && app->running()) round();
        keyStream.join();
        counts.keys = keys;
    }

    testsupport::XvfbDisplay display;
    testsupport::Xdo xdo{display.name()};
    std::unique_ptr<Process> app;
    unsigned long window = 0;
    Random random{7};
    StormCounts counts;
    std::atomic<long> keys{0};
};

// The header bands of both panels, left of their buttons: the panels' colour while shown, the
// picture while hidden. Both are read because the camera settings window, which the storm
// opens and drags about, can lie over one of them.
struct PanelHeaders {
    testsupport::Rgb control, chain;
};

PanelHeaders panelHeaderPixels(const std::string& display) {
    auto shot = testsupport::screenshot(display);
    return shot ? PanelHeaders{shot->at(50, 9), shot->at(874, 9)} : PanelHeaders{};
}

// Frames drawn in the last "--stats" line written after `from` bytes of the output; -1 before
// there is one.
int framesDrawnInLastStats(const std::string& out, size_t from) {
    const size_t at = out.rfind("stats: ");
    if (at == std::string::npos || at < from) return -1;
    int processed = 0, drawn = 0;
    if (std::sscanf(out.c_str() + at, "stats: %d camera frames processed, %d frames drawn", &processed,
                    &drawn) != 2)
        return -1;
    return drawn;
}

// True when either header went from shown to hidden or back between the two readings.
bool headersFlipped(const PanelHeaders& shown, const PanelHeaders& before, const PanelHeaders& now) {
    auto flipped = [](testsupport::Rgb shownColour, testsupport::Rgb a, testsupport::Rgb b) {
        return testsupport::near(a, shownColour, 2) != testsupport::near(b, shownColour, 2);
    };
    return flipped(shown.control, before.control, now.control) ||
           flipped(shown.chain, before.chain, now.chain);
}

// The headers as first drawn; the window is black until then, which is no panel colour.
PanelHeaders shownHeaders(const std::string& display) {
    const auto drawn = [](const testsupport::Image& shot) {
        return shot.width > 874 && !testsupport::near(shot.at(50, 9), testsupport::Rgb{}, 2) &&
               testsupport::near(shot.at(50, 9), shot.at(874, 9), 2);
    };
    const testsupport::Image shot = testsupport::screenshotWhen(display, drawn, 10s);
    return drawn(shot) ? PanelHeaders{shot.at(50, 9), shot.at(874, 9)} : PanelHeaders{};
}

TEST_F(InputStormTest, KeysClicksDragsAndResizesLeaveItAliveAnsweringAndFlat) {
    const PanelHeaders shown = shownHeaders(display.name());
    ASSERT_FALSE(testsupport::near(shown.control, testsupport::Rgb{}, 2)) << "the panels were never drawn";

    // Warm-up: every kind of event once or more, the largest window included.
    xdotool({"windowsize", std::to_string(window), "4000", "3000", "sleep", "0.2"});
    backToStartSize();
    stormFor(4s);
    ASSERT_TRUE(app->running()) << app->err();
    std::this_thread::sleep_for(300ms);
    const long warmKiB = residentKiB(app->pid());

    stormFor(15s);
    ASSERT_TRUE(app->running()) << app->err();
    std::this_thread::sleep_for(300ms);
    const long endKiB = residentKiB(app->pid());
    std::printf("storm: %ld keys, %ld clicks, %ld drags, %ld resizes; resident %ld KiB after "
                "warm-up, %ld KiB at the end\n",
                counts.keys, counts.clicks, counts.drags, counts.resizes, warmKiB, endKiB);
    EXPECT_GT(counts.keys, 1000);
    EXPECT_GT(warmKiB, 0);
    EXPECT_LT(endKiB, warmKiB + warmKiB / 5);

    // Still running: the frame cycle goes on drawing after the storm.
    const size_t outputSoFar = app->out().size();
    const bool drawing =
        testsupport::waitUntil([&] { return framesDrawnInLastStats(app->out(), outputSoFar) > 0; }, 60s);
    EXPECT_TRUE(drawing) << "no frame drawn after the storm\n" << app->out();

    // Keys after the storm: h flips the panels, whichever way the storm left them.
    xdotool({"mousemove", std::to_string(emptyX), std::to_string(emptyY), "click", "1", "sleep", "0.1"});
    const PanelHeaders before = panelHeaderPixels(display.name());
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(xdo.key(window, "h"));
    const bool flipped = testsupport::waitUntil(
        [&] { return headersFlipped(shown, before, panelHeaderPixels(display.name())); }, 20s);
    EXPECT_TRUE(flipped) << "h not answered within 20 s of being pressed";
    if (flipped)
        std::printf("h answered after %.2f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());

    ASSERT_TRUE(xdo.key(window, "Escape"));
    const auto status = app->wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after Escape";
    EXPECT_EQ(*status, 0) << app->err();
}

// Sizes asked for in quick succession (a window edge dragged fast, a tiling window manager)
// must end at the last one: the report of an older size must not make the instrument ask for
// that older size again.
TEST_F(InputStormTest, QuickSuccessionOfSizesEndsAtTheLastOne) {
    const std::string w = std::to_string(window);
    for (int i = 0; i < 10; ++i) {
        xdotool({"windowsize", w, "4000", "3000", "windowsize", w, "1024", "768", "sleep", "0.5"});
        const auto g = xdo.geometry(window);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->width, 1024) << "round " << i;
        EXPECT_EQ(g->height, 768) << "round " << i;
        if (g->width != 1024) backToStartSize();
    }
    ASSERT_TRUE(xdo.key(window, "Escape"));
    const auto status = app->wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// A window resized to far more than the software driver can draw into (32767 x 32767, the
// largest X window) crashed inside the driver. The window is put back within what the driver
// reports and the instrument goes on: it still answers, and ends with status 0 on Escape.
TEST_F(InputStormTest, HugeWindowIsKeptWithinWhatTheDriverCanDraw) {
    ASSERT_TRUE(xdo.resize(window, 32767, 32767));
    std::optional<testsupport::WindowGeometry> g;
    const bool clamped = testsupport::waitUntil(
        [&] {
            g = xdo.geometry(window);
            return g && g->width < 32767 && g->height < 32767 && g->width > 1024;
        },
        30s);
    EXPECT_TRUE(clamped) << (g ? std::to_string(g->width) + " x " + std::to_string(g->height) : "no window");
    EXPECT_TRUE(app->running()) << app->err();
    ASSERT_TRUE(backToStartSize()) << "the window stays at " << (g ? std::to_string(g->width) : "?");
    ASSERT_TRUE(xdo.key(window, "Escape"));
    const auto status = app->wait(60s);
    ASSERT_TRUE(status.has_value()) << "still running after Escape";
    EXPECT_EQ(*status, 0) << app->err();
}

} // namespace
