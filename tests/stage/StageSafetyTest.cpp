// Safe on stage in a real window under Xvfb, judged by the log, the screen and the files: the
// Escape guard while a take runs (the first Escape asks on the control window, the second
// ends the run with the take finished and playable; an unanswered question lapses), and the
// status line's figures, states and last warning.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::Image;
using testsupport::Rgb;

constexpr int camWidth = 512;
constexpr int camHeight = 384;
constexpr auto patience = 30s; // the sanitizer build runs several times slower

const Rgb promptColour{0xff, 0xb0, 0x20};

// Pixels of the prompt's amber in the middle band of the 1024 x 768 control window.
int promptPixels(const Image& shot) {
    int count = 0;
    for (int y = 768 / 2 - 20; y < 768 / 2 + 20 && y < shot.height; ++y)
        for (int x = 200; x < 824 && x < shot.width; ++x) count += testsupport::near(shot.at(x, y), promptColour, 40);
    return count;
}

// The status line's plate in the bottom-right corner of the 1024 x 768 control window: how many
// pixels there have the colour.
int plateColourPixels(const Image& shot, Rgb colour, int tolerance = 30) {
    int count = 0;
    for (int y = 768 - 90; y < 768 && y < shot.height; ++y)
        for (int x = 1024 - 620; x < 1024 && x < shot.width; ++x) count += testsupport::near(shot.at(x, y), colour, tolerance);
    return count;
}
const Rgb figureText{0xe0, 0xe0, 0xe0};
const Rgb plateDark{0x0a, 0x0a, 0x0a};
const Rgb onGreen{0x40, 0xe0, 0x40};
const Rgb recRed{0xff, 0x40, 0x40};
const Rgb blackoutBlue{0x80, 0x80, 0xff};
const Rgb warningAmber{0xff, 0xb0, 0x20};

class StageSafetyTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-stage-safety-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // A still, dark grey picture: no amber comes from it.
        std::ofstream(folder_ + "/grey.rgb", std::ios::binary) << std::string(size_t(camWidth) * camHeight * 3 * 2, '\x30');
        display_ = std::make_unique<testsupport::XvfbDisplay>(1024, 768);
        ASSERT_TRUE(display_->ok());
    }
    void TearDown() override {
        if (app_) {
            EXPECT_EQ(log().find("runtime error"), std::string::npos) << log();
            EXPECT_EQ(log().find("Sanitizer"), std::string::npos) << log();
        }
        app_.reset();
        display_.reset();
        fs::remove_all(folder_);
    }

    std::string log() const { return app_ ? app_->out() + app_->err() : std::string(); }
    testsupport::Xdo xdo() const { return testsupport::Xdo(display_->name()); }

    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KELVANE_BINARY, "--source", folder_ + "/grey.rgb", "--record-dir", folder_ + "/takes"};
        argv.insert(argv.end(), args.begin(), args.end());
        app_ = std::make_unique<testsupport::Process>(argv, display_->name());
        ASSERT_TRUE(app_->started());
        window_ = xdo().findWindow("Kelvane", patience);
        ASSERT_NE(window_, 0ul) << log();
    }

    bool screenShows(const std::function<bool(const Image&)>& check) const {
        return testsupport::waitUntil(
            [&] {
                const auto shot = testsupport::screenshot(display_->name());
                return shot && check(*shot);
            },
            patience);
    }

    void startTake() {
        ASSERT_TRUE(xdo().key(window_, "F9"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return log().find("recording a take to") != std::string::npos; }, patience))
            << log();
    }

    std::string folder_;
    std::unique_ptr<testsupport::XvfbDisplay> display_;
    std::unique_ptr<testsupport::Process> app_;
    unsigned long window_ = 0;
};

TEST_F(StageSafetyTest, EscapeDuringATakeAsksFirstAndTheSecondEndsItWithTheTakePlayable) {
    start({});
    startTake();
    ASSERT_TRUE(xdo().key(window_, "Escape"));
    EXPECT_TRUE(screenShows([](const Image& s) { return promptPixels(s) > 50; })) << "no prompt on the control window";
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(log().find("finished: "), std::string::npos) << log();
    EXPECT_NE(log().find("press Escape again within 3 s"), std::string::npos) << log();

    ASSERT_TRUE(xdo().key(window_, "Escape"));
    EXPECT_EQ(app_->wait(patience), std::optional<int>(0)) << log();
    EXPECT_NE(log().find("finished: "), std::string::npos) << log();
    std::vector<std::string> takes;
    for (const auto& entry : fs::directory_iterator(folder_ + "/takes")) takes.push_back(entry.path().string());
    ASSERT_EQ(takes.size(), 1u);
    const testsupport::MediaProbe probe = testsupport::probeMedia(takes[0]);
    EXPECT_EQ(probe.error, "");
    EXPECT_GT(probe.frames, 0);
    EXPECT_EQ(probe.lastWidth, camWidth);
}

// The question lapses after three seconds: an Escape after that asks again.
TEST_F(StageSafetyTest, AnUnansweredPromptLapsesAndTheNextEscapeAsksAgain) {
    start({});
    startTake();
    ASSERT_TRUE(xdo().key(window_, "Escape"));
    ASSERT_TRUE(screenShows([](const Image& s) { return promptPixels(s) > 50; }));
    ASSERT_TRUE(screenShows([](const Image& s) { return promptPixels(s) == 0; })) << "the prompt never went";
    ASSERT_TRUE(xdo().key(window_, "Escape"));
    EXPECT_TRUE(screenShows([](const Image& s) { return promptPixels(s) > 50; }));
    EXPECT_TRUE(app_->running()) << log();
    // F9 ends the take: the show is off and one Escape ends the run again.
    ASSERT_TRUE(xdo().key(window_, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return log().find("finished: ") != std::string::npos; }, patience)) << log();
    ASSERT_TRUE(screenShows([](const Image& s) { return promptPixels(s) == 0; }));
    ASSERT_TRUE(xdo().key(window_, "Escape"));
    EXPECT_EQ(app_->wait(patience), std::optional<int>(0)) << log();
}

// Without a take, a stream or the output window, Escape ends the run at once as it always
// did; SIGTERM ends a running show without asking.
TEST_F(StageSafetyTest, WithoutAShowEscapeEndsAtOnceAndASignalEndsAShowWithoutAsking) {
    start({});
    ASSERT_TRUE(xdo().key(window_, "Escape"));
    EXPECT_EQ(app_->wait(patience), std::optional<int>(0)) << log();
    EXPECT_EQ(log().find("press Escape again"), std::string::npos) << log();

    start({});
    startTake();
    ASSERT_EQ(kill(app_->pid(), SIGTERM), 0);
    EXPECT_EQ(app_->wait(patience), std::optional<int>(0)) << log();
    EXPECT_NE(log().find("SIGTERM: ending the run"), std::string::npos) << log();
    EXPECT_EQ(log().find("press Escape again"), std::string::npos) << log();
}

// In a stage run (here live control and a stream) the status line shows from the start: the
// figures, STREAM lit, REC when a take runs, BLACKOUT while it is on, and a warning for a few
// seconds. Its colours are checked in the corner's pixels.
TEST_F(StageSafetyTest, TheStatusLineShowsFiguresStatesAndTheLastWarning) {
    start({"--data", folder_ + "/data", "--stream", "udp://127.0.0.1:" + std::to_string(testsupport::freeUdpPort())});
    EXPECT_TRUE(screenShows([](const Image& s) {
        return plateColourPixels(s, figureText) > 100 && plateColourPixels(s, onGreen) > 20 && plateColourPixels(s, recRed) == 0 &&
               plateColourPixels(s, blackoutBlue) == 0 && plateColourPixels(s, warningAmber) == 0;
    })) << log();
    startTake();
    EXPECT_TRUE(screenShows([](const Image& s) { return plateColourPixels(s, recRed) > 20; }));
    ASSERT_TRUE(xdo().key(window_, "F5"));
    EXPECT_TRUE(screenShows([](const Image& s) { return plateColourPixels(s, blackoutBlue) > 20; }));
    // Slot 8 holds neither a preset nor an example: a warning, shown and then gone.
    ASSERT_TRUE(xdo().key(window_, "8"));
    EXPECT_TRUE(screenShows([](const Image& s) { return plateColourPixels(s, warningAmber) > 20; })) << log();
    EXPECT_NE(log().find("Preset 8 not recalled"), std::string::npos) << log();
    EXPECT_TRUE(screenShows([](const Image& s) { return plateColourPixels(s, warningAmber) == 0; }));
    ASSERT_TRUE(xdo().key(window_, "Escape Escape"));
    EXPECT_EQ(app_->wait(patience), std::optional<int>(0)) << log();
}

// Without a stage option the control window is as it always was; F3 shows the status line and
// hides it again.
TEST_F(StageSafetyTest, OutsideAStageRunTheStatusLineWaitsForF3) {
    start({});
    const auto plain = [](const Image& s) {
        return testsupport::near(s.at(1000, 750), {0x30, 0x30, 0x30}, 2) && plateColourPixels(s, figureText) == 0 &&
               plateColourPixels(s, plateDark, 12) == 0;
    };
    EXPECT_TRUE(screenShows(plain));
    ASSERT_TRUE(xdo().key(window_, "F3"));
    EXPECT_TRUE(screenShows([](const Image& s) { return plateColourPixels(s, figureText) > 100; }));
    ASSERT_TRUE(xdo().key(window_, "F3"));
    EXPECT_TRUE(screenShows(plain));
    ASSERT_TRUE(xdo().key(window_, "Escape"));
    EXPECT_EQ(app_->wait(patience), std::optional<int>(0)) << log();
}

} // namespace
