// The kelvane program in a real window under Xvfb, judged by its screenshots: the titled
// window and its picture at any size, Escape, a start without a camera, how many frames it
// processes, and the control surface (add button and keys, hidden panels, the input mode
// slider, the camera settings window).
//
// Pictures are compared on a still source made here, four flat coloured quadrants, so that
// every pixel of the client area has one known colour; only the first test looks at the
// moving test picture.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "WindowTestSupport.h"
#include "MediaProbe.h"

namespace {

using testsupport::runPipeline;

using namespace std::chrono_literals;
using testsupport::Image;
using testsupport::Rgb;

constexpr int camWidth = 512;
constexpr int camHeight = 384;
constexpr size_t frameBytes = size_t(camWidth) * camHeight * 3;
constexpr int startWidth = 1024;
constexpr int startHeight = 768;

// The panels at the start size, one 18-pixel row per entry with the header as row 0. The
// control panel at (0, 0) holds five sliders, then the eight add buttons: 14 rows. The chain
// panel, 200 wide at the right edge, holds the "Effect-chain" title, V1, V2 and two buttons:
// 6 rows, plus a title row and one row per parameter for each record.
constexpr int rowHeight = 18;
constexpr int panelWidth = 200;
constexpr int inputModeRow = 1;
constexpr int addXorRow = 6;
constexpr int addLimitRow = 13;
constexpr int controlPanelRows = 14;
constexpr int emptyChainRows = 6;
constexpr int chainPanelX = startWidth - panelWidth;
int rowMiddle(int row) { return row * rowHeight + rowHeight / 2; }

// Waits are generous: the sanitizer build runs several times slower.
constexpr auto patience = 20s;

// ---------------------------------------------------------------------------------------------
// Sources

// Top-left, top-right, bottom-left, bottom-right.
const Rgb quadrantColours[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};

int quadrantAt(int x, int y, int width, int height) {
    return (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
}

// `count` frames of the quadrants, each frame's samples `step` above the frame before.
std::string quadrantFrames(int count, int step) {
    std::string bytes;
    bytes.reserve(frameBytes * count);
    for (int f = 0; f < count; ++f) {
        for (int y = 0; y < camHeight; ++y) {
            for (int x = 0; x < camWidth; ++x) {
                const Rgb c = quadrantColours[quadrantAt(x, y, camWidth, camHeight)];
                for (uint8_t sample : {c.r, c.g, c.b}) bytes.push_back(static_cast<char>(sample + f * step));
            }
        }
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}


// The sources every test reads, made once per run in a folder of their own.
class Sources {
  public:
    Sources() {
        char pattern[] = "/tmp/kelvane-instrument-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        gst_init(nullptr, nullptr);
        ready_ = writeFile(still(), quadrantFrames(3, 0)) && writeFile(counted(), quadrantFrames(5, 10)) &&
                 runPipeline("videotestsrc num-buffers=30 pattern=ball ! video/x-raw,width=128,height=96,"
                             "framerate=10/1 ! vp8enc deadline=1 ! webmmux ! filesink location=" +
                             tenPerSecond());
    }
    ~Sources() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    bool ready() const { return ready_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // Three identical frames: a picture that stays put while the file loops.
    std::string still() const { return path("still.rgb"); }
    // Five frames, each one a little brighter than the one before.
    std::string counted() const { return path("counted.rgb"); }
    // Three seconds of a small moving picture at 10 frames per second.
    std::string tenPerSecond() const { return path("ten.webm"); }

  private:
    std::string folder_;
    bool ready_ = false;
};

const Sources& sources() {
    static const Sources made;
    return made;
}

// ---------------------------------------------------------------------------------------------
// Reading screenshots

struct Probe {
    int x;
    int y;
    int quadrant;
};

// The middle of each quadrant: clear of both panels at the start size.
std::vector<Probe> quadrantMiddles(int width, int height) {
    return {{width / 4, height / 4, 0}, {width * 3 / 4, height / 4, 1},
            {width / 4, height * 3 / 4, 2}, {width * 3 / 4, height * 3 / 4, 3}};
}

// Three pixels inside each corner, and four either side of the middle of each seam: a
// picture that does not cover the client area, or is not stretched to it, shows otherwise.
// (The texture's filtering blends only the pixel or two right at a seam.)
std::vector<Probe> cornersAndSeams(int width, int height) {
    const int right = width - 4, bottom = height - 4, midX = width / 2, midY = height / 2;
    return {{3, 3, 0},          {right, 3, 1},          {3, bottom, 2},        {right, bottom, 3},
            {midX - 4, height / 4, 0}, {midX + 4, height / 4, 1}, {midX - 4, height * 3 / 4, 2},
            {midX + 4, height * 3 / 4, 3}, {width / 4, midY - 4, 0}, {width / 4, midY + 4, 2},
            {width * 3 / 4, midY - 4, 1}, {width * 3 / 4, midY + 4, 3}};
}

// Every probe shows its quadrant's colour of the still source.
bool showsStill(const Image& shot, const std::vector<Probe>& probes) {
    if (shot.width == 0) return false;
    for (const Probe& p : probes) {
        if (!testsupport::near(shot.at(p.x, p.y), quadrantColours[p.quadrant], 2)) return false;
    }
    return true;
}

std::string describeProbes(const Image& shot, const std::vector<Probe>& probes) {
    std::ostringstream text;
    for (const Probe& p : probes) {
        const Rgb c = shot.width ? shot.at(p.x, p.y) : Rgb{};
        text << "(" << p.x << ", " << p.y << "): " << int(c.r) << "," << int(c.g) << "," << int(c.b) << "  ";
    }
    return text.str();
}

bool isBlackish(Rgb c) { return c.r <= 8 && c.g <= 8 && c.b <= 8; }

struct Rect {
    int x0, y0, x1, y1; // x1 and y1 excluded
};

// Each quadrant of the start size, less the panels (the chain panel empty).
const Rect quadrantsBesidePanels[4] = {{210, 10, 500, 380}, {520, 120, 1014, 380}, {10, 390, 500, 758},
                                       {520, 390, 1014, 758}};

// The share of a region's pixels, sampled every 6 pixels, for which the test holds.
double share(const Image& shot, const Rect& r, const std::function<bool(Rgb)>& test) {
    int hits = 0, all = 0;
    for (int y = r.y0; y < r.y1; y += 6) {
        for (int x = r.x0; x < r.x1; x += 6) {
            hits += test(shot.at(x, y));
            ++all;
        }
    }
    return all ? double(hits) / all : 0;
}

// Every check below needs a whole screenshot: outside an image, pixels read as black.
bool whole(const Image& shot) { return shot.width >= startWidth && shot.height >= startHeight; }

// The pixels of a region that differ between two screenshots; all of them when one is missing.
long changedPixels(const Image& a, const Image& b, const Rect& r) {
    if (!whole(a) || !whole(b)) return long(r.x1 - r.x0) * (r.y1 - r.y0);
    long changed = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) changed += !testsupport::near(a.at(x, y), b.at(x, y), 2);
    }
    return changed;
}

// A panel's lower edge: the first row, from the top, where the panel's column shows what a
// column of the picture beside the panel shows, four rows running. The still source is flat
// in each quadrant, so the two columns agree wherever the panel does not cover the first.
int panelBottom(const Image& shot, int panelColumn, int pictureColumn) {
    int run = 0;
    for (int y = 0; y < shot.height; ++y) {
        run = testsupport::near(shot.at(panelColumn, y), shot.at(pictureColumn, y), 2) ? run + 1 : 0;
        if (run == 4) return y - 3;
    }
    return -1;
}

int controlPanelBottom(const Image& shot) { return panelBottom(shot, panelWidth / 2, panelWidth + 100); }
int chainPanelBottom(const Image& shot) { return panelBottom(shot, startWidth - panelWidth / 2, chainPanelX - 100); }

// Both panels' places, the chain panel `chainRows` high, show the picture beside them.
bool panelsHidden(const Image& shot, int chainRows) {
    if (!whole(shot)) return false;
    for (int y = 0; y < controlPanelRows * rowHeight; y += 3) {
        for (int x = 0; x < panelWidth; x += 5) {
            if (!testsupport::near(shot.at(x, y), shot.at(x + 300, y), 2)) return false;
        }
    }
    for (int y = 0; y < chainRows * rowHeight; y += 3) {
        for (int x = chainPanelX; x < startWidth; x += 5) {
            if (!testsupport::near(shot.at(x, y), shot.at(x - 300, y), 2)) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The --stats lines

struct Stats {
    long processed = 0;
    long drawn = 0;
    double seconds = 0;
};

std::vector<Stats> statsLines(const std::string& log) {
    std::vector<Stats> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("stats: ");
        Stats s;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "stats: %ld camera frames processed, %ld frames drawn in %lf s",
                        &s.processed, &s.drawn, &s.seconds) == 3) {
            lines.push_back(s);
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The instrument in a window

// One X server for all the tests of a suite; each test starts its own instrument on it.
class InstrumentWindowTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { server = std::make_unique<testsupport::XvfbDisplay>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(sources().ready());
        ASSERT_FALSE(display.empty()) << "no Xvfb";
    }

    // Every run ends on Escape with status 0, and (in the sanitizer build) without a report.
    void TearDown() override {
        if (!app) return;
        if (app->running()) expectEscapeEndsWithStatusZero();
        EXPECT_EQ(log().find("runtime error"), std::string::npos) << log();
        EXPECT_EQ(log().find("Sanitizer"), std::string::npos) << log();
    }

    // Starts kelvane with the arguments and waits for its window.
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KELVANE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        app = std::make_unique<testsupport::Process>(argv, display);
        ASSERT_TRUE(app->started());
        window = xdo.findWindow("Kelvane", patience);
        ASSERT_NE(window, 0ul) << log();
        // Every pixel below is read in window coordinates: the window must sit at the origin.
        const std::optional<testsupport::WindowGeometry> where = xdo.geometry(window);
        ASSERT_TRUE(where.has_value());
        ASSERT_EQ(where->x, 0);
        ASSERT_EQ(where->y, 0);
        parkPointer();
    }

    enum class Panels { shown, hidden };

    // Starts on the still source and waits until its picture shows and the screen has
    // stopped changing (the panels appear a frame or two after the picture); that screenshot.
    Image startStill(std::vector<std::string> args = {}, Panels panels = Panels::shown) {
        args.insert(args.begin(), {"--source", sources().still()});
        start(args);
        if (HasFatalFailure()) return {};
        const auto middles = quadrantMiddles(startWidth, startHeight);
        const Image first = settledShotWhen([&](const Image& s) {
            return showsStill(s, middles) && (panels == Panels::hidden || !panelsHidden(s, 0));
        });
        EXPECT_TRUE(showsStill(first, middles)) << describeProbes(first, middles);
        if (panels == Panels::shown) {
            EXPECT_FALSE(panelsHidden(first, 0));
        }
        return first;
    }

    std::string log() const { return app ? app->out() + app->err() : std::string(); }

    Image tryShot() const {
        std::optional<Image> taken = testsupport::screenshot(display);
        return taken ? *taken : Image{};
    }

    // The whole screen; an empty image, and a failure, when it cannot be taken.
    Image shot() const {
        Image taken = tryShot();
        if (taken.width == 0) ADD_FAILURE() << "no screenshot of " << display;
        return taken;
    }

    // The first screenshot for which the check holds, or the last one taken in vain.
    Image shotWhen(const testsupport::ScreenCheck& check) const {
        const Image last = testsupport::screenshotWhen(display, check, patience);
        if (last.width == 0) ADD_FAILURE() << "no screenshot of " << display;
        return last;
    }

    // The first screenshot for which the check holds and which equals the one before it.
    Image settledShotWhen(const testsupport::ScreenCheck& check) const {
        const Image last = testsupport::settledScreenshotWhen(display, check, patience);
        if (last.width == 0) ADD_FAILURE() << "no screenshot of " << display;
        return last;
    }

    // Where no panel and no settings window ever is; the pointer starts in the screen's middle.
    // (Without --sync: that would wait forever for a pointer that is there already.)
    void parkPointer() {
        const std::vector<std::string> move{"xdotool", "mousemove", std::to_string(startWidth / 2),
                                            std::to_string(startHeight - 40)};
        ASSERT_EQ(testsupport::runCommand(move, display).status, 0);
    }

    void clickAt(int x, int y) {
        ASSERT_TRUE(xdo.mouseMove(x, y));
        ASSERT_TRUE(xdo.click());
    }

    void press(const std::string& keys) { ASSERT_TRUE(xdo.key(window, keys)); }

    // Returns once a whole --stats period with processed frames has passed from now.
    void letFramesPass() {
        const size_t seen = statsLines(log()).size();
        ASSERT_TRUE(testsupport::waitUntil([&] { return statsLines(log()).size() >= seen + 2; }, patience)) << log();
        EXPECT_GT(statsLines(log()).back().processed, 0) << log();
    }

    void expectEscapeEndsWithStatusZero() {
        ASSERT_TRUE(xdo.key(window, "Escape"));
        const std::optional<int> status = app->wait(patience);
        ASSERT_TRUE(status.has_value()) << "still running after Escape";
        EXPECT_EQ(*status, 0) << log();
    }

    static std::unique_ptr<testsupport::XvfbDisplay> server;
    const std::string display = server && server->ok() ? server->name() : std::string();
    testsupport::Xdo xdo{display};
    std::unique_ptr<testsupport::Process> app;
    unsigned long window = 0;
};

std::unique_ptr<testsupport::XvfbDisplay> InstrumentWindowTest::server;

// ---------------------------------------------------------------------------------------------
// The window and its picture

// Noise the size of the start window, whose every sample the XOR record of 'x' (128) flips.
constexpr int noiseSeed = 23;
uint8_t noiseSample(size_t i) { return static_cast<uint8_t>((i * 2654435761u + noiseSeed) >> 13); }

TEST_F(InstrumentWindowTest, ThePictureReachesTheScreenUnchangedToTheBit) {
    // At a capture size equal to the window each pixel of the window is one display pixel,
    // so the screenshot must hold exactly the samples the frame made: nothing converted,
    // rounded or lost between the frame and the screen.
    const std::string noise = sources().path("noise.rgb");
    std::string bytes(size_t(startWidth) * startHeight * 3, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(noiseSample(i));
    ASSERT_TRUE(writeFile(noise, bytes));
    start({"--source", noise, "--size", std::to_string(startWidth) + "x" + std::to_string(startHeight),
           "--keys", "xh", "--stats"});
    if (HasFatalFailure()) return;
    // Past the first frame (the reset, loaded whole), frames that stream the picture.
    letFramesPass();
    // The first differing pixel, or nothing.
    auto firstDifference = [&](const Image& s) -> std::string {
        if (!whole(s)) return "no whole screenshot";
        for (int y = 0; y < startHeight; ++y) {
            for (int x = 0; x < startWidth; ++x) {
                const size_t i = (size_t(y) * startWidth + x) * 3;
                const Rgb expected{uint8_t(noiseSample(i) ^ 128), uint8_t(noiseSample(i + 1) ^ 128),
                                   uint8_t(noiseSample(i + 2) ^ 128)};
                const Rgb seen = s.at(x, y);
                if (seen.r != expected.r || seen.g != expected.g || seen.b != expected.b) {
                    std::ostringstream text;
                    text << "pixel " << x << ", " << y << ": " << int(seen.r) << " " << int(seen.g) << " "
                         << int(seen.b) << ", expected " << int(expected.r) << " " << int(expected.g) << " "
                         << int(expected.b);
                    return text.str();
                }
            }
        }
        return "";
    };
    const Image picture = shotWhen([&](const Image& s) { return firstDifference(s).empty(); });
    EXPECT_EQ(firstDifference(picture), "");
}

TEST_F(InstrumentWindowTest, TestPictureFillsTheTitledWindowUntilEscape) {
    start({"--source", "test"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(xdo.title(window), "Kelvane");
    const std::optional<testsupport::WindowGeometry> size = xdo.geometry(window);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, startWidth);
    EXPECT_EQ(size->height, startHeight);

    // The grey background shows only where no picture is drawn. (The test picture's rings
    // pass through grey, on a pixel or two of each, never on a quarter of a quadrant.)
    const auto notGrey = [](const Image& s) {
        if (!whole(s)) return false;
        for (const Rect& r : quadrantsBesidePanels) {
            if (share(s, r, [](Rgb c) { return testsupport::near(c, {100, 100, 100}, 3); }) > 0.25) return false;
        }
        return true;
    };
    // The rings: every quadrant holds dark and light bands. The first pictures of a loaded
    // machine are black (not grey either), so the wait is for the rings themselves.
    const auto dark = [](Rgb c) { return c.r + c.g + c.b < 120; };
    const auto light = [](Rgb c) { return c.r + c.g + c.b > 600; };
    const auto rings = [&](const Image& s) {
        if (!whole(s)) return false;
        for (const Rect& r : quadrantsBesidePanels) {
            if (share(s, r, dark) <= 0.05 || share(s, r, light) <= 0.05) return false;
        }
        return true;
    };
    const Image picture = shotWhen([&](const Image& s) { return notGrey(s) && rings(s); });
    EXPECT_TRUE(notGrey(picture));
    for (const Rect& r : quadrantsBesidePanels) {
        EXPECT_GT(share(picture, r, dark), 0.05);
        EXPECT_GT(share(picture, r, light), 0.05);
    }

    expectEscapeEndsWithStatusZero();
}

TEST_F(InstrumentWindowTest, PictureStretchesOverEveryNewClientSize) {
    const Image first = startStill({"--keys", "h"}, Panels::hidden); // every corner shows the picture
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(showsStill(first, cornersAndSeams(startWidth, startHeight)))
        << describeProbes(first, cornersAndSeams(startWidth, startHeight));

    const std::pair<int, int> sizes[] = {{1200, 960}, {640, 400}, {400, 700}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_TRUE(xdo.resize(window, width, height));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto g = xdo.geometry(window);
                return g && g->width == width && g->height == height;
            },
            patience));
        const Image resized = shotWhen([&](const Image& s) { return showsStill(s, cornersAndSeams(width, height)); });
        EXPECT_TRUE(showsStill(resized, cornersAndSeams(width, height)))
            << describeProbes(resized, cornersAndSeams(width, height));
    }
}

TEST_F(InstrumentWindowTest, WithoutACameraTheWindowShowsBlackAndTheLogSaysWhy) {
    start({"--stats"});
    ASSERT_FALSE(HasFatalFailure());
    // A window is black before its first frame too: the black counted is the one beside the
    // drawn panels, on a screen that has stopped changing.
    const auto black = [](const Image& s) {
        if (!whole(s)) return false;
        for (const Rect& r : quadrantsBesidePanels) {
            if (share(s, r, [](Rgb c) { return c == Rgb{0, 0, 0}; }) < 1.0) return false;
        }
        return true;
    };
    const Image drawn = settledShotWhen([&](const Image& s) { return black(s) && !panelsHidden(s, 0); });
    EXPECT_TRUE(black(drawn));
    EXPECT_FALSE(panelsHidden(drawn, 0));

    // One line names the camera and offers another source.
    std::istringstream lines(log());
    int explained = 0;
    for (std::string line; std::getline(lines, line);) {
        explained += line.find("camera 0") != std::string::npos && line.find("--source") != std::string::npos;
    }
    EXPECT_EQ(explained, 1) << log();

    // With no source open, the camera settings key opens nothing. A whole --stats period
    // passes after it. The reference is the settled screen above.
    const Image& before = drawn;
    ASSERT_FALSE(panelsHidden(before, 0));
    press("s");
    const size_t seen = statsLines(log()).size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return statsLines(log()).size() >= seen + 2; }, patience)) << log();
    EXPECT_EQ(changedPixels(before, shot(), {0, 0, startWidth, startHeight}), 0);

    // The frame cycle runs on and draws, but with no frame there is nothing to process.
    for (const Stats& s : statsLines(log())) {
        EXPECT_EQ(s.processed, 0);
        EXPECT_GT(s.drawn, 0);
    }

    expectEscapeEndsWithStatusZero();
}

// ---------------------------------------------------------------------------------------------
// Frames processed: each new frame once, none without one

TEST(HeadlessRunTest, ProcessesAndRecordsEachFrameOfTheSourceOnce) {
    ASSERT_TRUE(sources().ready());
    const std::string record = sources().path("record.rgb");
    const testsupport::CommandResult run = testsupport::runCommand(
        {KELVANE_BINARY, "--headless", "--source", sources().counted(), "--record", record, "--stats"}, "", patience);
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // Input mode 0 with an empty chain shows the camera frame itself: the record is the
    // source, frame for frame, in order.
    const std::string recorded = testsupport::readFile(record);
    EXPECT_EQ(recorded.size(), 5 * frameBytes);
    EXPECT_TRUE(recorded == testsupport::readFile(sources().counted()));

    const std::vector<Stats> stats = statsLines(run.out + run.err);
    ASSERT_EQ(stats.size(), 1u) << run.out << run.err;
    EXPECT_EQ(stats[0].processed, 5);
}

struct LoopingSource {
    const char* name;
    std::string (Sources::*path)() const;
    int framesPerSecond;
};

// Test listings name the source, not its bytes.
void PrintTo(const LoopingSource& source, std::ostream* out) { *out << source.name; }

class LoopingSourceTest : public InstrumentWindowTest, public testing::WithParamInterface<LoopingSource> {};

TEST_P(LoopingSourceTest, ProcessesAtMostOneFramePerDrawAndNoneWithoutANewOne) {
    const LoopingSource& source = GetParam();
    start({"--source", (sources().*source.path)(), "--stats"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testsupport::waitUntil([&] { return statsLines(log()).size() >= 3; }, patience)) << log();

    // The first period begins before the first draw, so it counts one update more than
    // draws: the later ones are judged.
    const std::vector<Stats> lines = statsLines(log());
    long processed = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE("stats line " + std::to_string(i));
        EXPECT_LE(lines[i].processed, lines[i].drawn);
        // Never more than the source delivered: a frame processed again in an update without a
        // new one would count as often as frames are drawn.
        EXPECT_LE(lines[i].processed, source.framesPerSecond * lines[i].seconds + 3);
        processed += lines[i].processed;
    }
    EXPECT_GT(processed, 0) << log();
}

const LoopingSource loopingSources[] = {
    {"RawFramesAt60PerSecond", &Sources::still, 60},
    {"WebmAt10PerSecond", &Sources::tenPerSecond, 10},
};

INSTANTIATE_TEST_SUITE_P(Sources, LoopingSourceTest, testing::ValuesIn(loopingSources),
                         [](const testing::TestParamInfo<LoopingSource>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The control surface

TEST_F(InstrumentWindowTest, AddButtonAndKeysAppendRecordsToTheChainPanel) {
    const Image first = startStill();
    ASSERT_FALSE(HasFailure());
    // The layout the click below relies on.
    ASSERT_EQ(controlPanelBottom(first), controlPanelRows * rowHeight);
    ASSERT_EQ(chainPanelBottom(first), emptyChainRows * rowHeight);

    // Each record adds its title row and one row per parameter ("Channels" first).
    struct Append {
        const char* what;
        std::function<void()> act;
        int rows;
    };
    const Append appends[] = {
        {"click on Add (X)OR effect", [&] { clickAt(panelWidth / 2, rowMiddle(addXorRow)); }, 3},
        {"x", [&] { press("x"); }, 3},
        {"X", [&] { press("X"); }, 3},
        {"l", [&] { press("l"); }, 5},
        {"u", [&] { press("u"); }, 3},
    };
    int rows = emptyChainRows;
    for (const Append& append : appends) {
        SCOPED_TRACE(append.what);
        append.act();
        rows += append.rows;
        const Image after = shotWhen([&](const Image& s) { return chainPanelBottom(s) == rows * rowHeight; });
        EXPECT_EQ(chainPanelBottom(after), rows * rowHeight);
        EXPECT_EQ(controlPanelBottom(after), controlPanelRows * rowHeight);
    }
}

TEST_F(InstrumentWindowTest, HiddenPanelsShowThePictureAndIgnoreClicks) {
    startStill({"--stats"});
    ASSERT_FALSE(HasFailure());
    press("x");
    const int rows = emptyChainRows + 3;
    const Image listed = shotWhen([&](const Image& s) { return chainPanelBottom(s) == rows * rowHeight; });
    ASSERT_EQ(chainPanelBottom(listed), rows * rowHeight);
    // The panel lists the record at once; the picture shows it from the next camera frame.
    letFramesPass();
    const Image shown = settledShotWhen([&](const Image& s) { return chainPanelBottom(s) == rows * rowHeight; });
    ASSERT_EQ(chainPanelBottom(shown), rows * rowHeight);

    press("h");
    const Image hidden = shotWhen([&](const Image& s) { return panelsHidden(s, rows); });
    EXPECT_TRUE(panelsHidden(hidden, rows));

    // Where the one record's "Delete V1", "Add (L)IMIT effect" and the right end of "Input
    // mode" were: each would change the chain or the picture, and the two buttons together
    // would still leave the chain longer.
    clickAt(startWidth - panelWidth / 2, rowMiddle(rows - 2));
    clickAt(panelWidth / 2, rowMiddle(addLimitRow));
    clickAt(panelWidth - 4, rowMiddle(inputModeRow));
    parkPointer();
    letFramesPass();
    const Image afterClicks = shot();
    EXPECT_TRUE(panelsHidden(afterClicks, rows));
    EXPECT_EQ(changedPixels(hidden, afterClicks, {0, 0, startWidth, startHeight}), 0);

    // Both panels back, as they were: any pixel of a panel shows before the whole screen does.
    press("H");
    const Image again = shotWhen([&](const Image& s) {
        return chainPanelBottom(s) == rows * rowHeight && controlPanelBottom(s) == controlPanelRows * rowHeight &&
               changedPixels(shown, s, {0, 0, startWidth, startHeight}) == 0;
    });
    EXPECT_EQ(chainPanelBottom(again), rows * rowHeight);
    EXPECT_EQ(controlPanelBottom(again), controlPanelRows * rowHeight);
    EXPECT_EQ(changedPixels(shown, again, {0, 0, startWidth, startHeight}), 0);
}

TEST_F(InstrumentWindowTest, InputModeSliderDraggedToItsEndsSwitchesThePicture) {
    startStill();
    ASSERT_FALSE(HasFailure());
    const int y = rowMiddle(inputModeRow);

    // Mode 6 on a still picture: the camera changes nowhere, and what the field spreads
    // fades to 0.22 of itself each frame, so the picture goes black.
    ASSERT_TRUE(xdo.drag(20, y, panelWidth + 200, y));
    const auto black = [](const Image& s) {
        if (!whole(s)) return false;
        for (const Probe& p : quadrantMiddles(startWidth, startHeight)) {
            if (!isBlackish(s.at(p.x, p.y))) return false;
        }
        return true;
    };
    const Image six = shotWhen(black);
    EXPECT_TRUE(black(six)) << describeProbes(six, quadrantMiddles(startWidth, startHeight));

    // Mode 0 shows the camera again.
    ASSERT_TRUE(xdo.drag(panelWidth - 20, y, 0, y));
    const Image zero = shotWhen([](const Image& s) { return showsStill(s, quadrantMiddles(startWidth, startHeight)); });
    EXPECT_TRUE(showsStill(zero, quadrantMiddles(startWidth, startHeight)))
        << describeProbes(zero, quadrantMiddles(startWidth, startHeight));
}

TEST_F(InstrumentWindowTest, SOpensTheCameraSettingsBesideThePictureAndSClosesThem) {
    const Image before = startStill();
    ASSERT_FALSE(HasFailure());
    // The settings window opens in the middle of the picture, at least 320 x 100.
    const Rect middle{startWidth / 2 - 150, startHeight / 2 - 40, startWidth / 2 + 150, startHeight / 2 + 40};
    const long area = long(middle.x1 - middle.x0) * (middle.y1 - middle.y0);

    // The window drawn whole where it belongs: one in the middle of being drawn, or first
    // placed elsewhere, meets the first condition only.
    press("s");
    const Image open = settledShotWhen([&](const Image& s) {
        return changedPixels(before, s, middle) > area * 3 / 4 &&
               showsStill(s, quadrantMiddles(startWidth, startHeight)) &&
               changedPixels(before, s, {0, 0, startWidth, 260}) == 0;
    });
    EXPECT_GT(changedPixels(before, open, middle), area * 3 / 4);
    // Beside the picture: the quadrants and the panels stay as they were.
    EXPECT_TRUE(showsStill(open, quadrantMiddles(startWidth, startHeight)));
    EXPECT_EQ(changedPixels(before, open, {0, 0, startWidth, 260}), 0);

    press("s");
    const Image closed =
        shotWhen([&](const Image& s) { return changedPixels(before, s, {0, 0, startWidth, startHeight}) == 0; });
    EXPECT_EQ(changedPixels(before, closed, {0, 0, startWidth, startHeight}), 0);
}

} // namespace
