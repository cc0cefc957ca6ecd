// The panels as a performer works them, in a real window under Xvfb: the chain panel scrolls
// under its header with the wheel until "Delete V1" can be clicked; sliders step by the wheel
// (Shift finer), drag ten times slower with Shift, and take a typed value on a double-click;
// "Input mode" and "Edge mode" explain their numbers on hover; the window's class is the
// program's. Values are read back from the settings file the header's "save" writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Image;
using testsupport::Rgb;
namespace fs = std::filesystem;

constexpr int camWidth = 512;
constexpr int camHeight = 384;
constexpr int startWidth = 1024;
constexpr int startHeight = 768;
constexpr int rowHeight = 18;
constexpr int panelWidth = 200;
constexpr int chainPanelX = startWidth - panelWidth;
// Control panel rows below the header.
constexpr int inputModeRow = 1;
constexpr int initializationRow = 3;
constexpr int transmissionRow = 4;
constexpr int edgeModeRow = 5;
// The header's "save" button of the control panel.
constexpr int saveX = 137, saveY = 8;
int rowMiddle(int row) { return row * rowHeight + rowHeight / 2; }

constexpr auto patience = 20s;

// One flat colour, so that every pixel beside the panels is the same (whatever the chain
// makes of it).
const Rgb pictureColour{40, 40, 200};
Rgb pictureOf(const Image& shot) { return shot.at(startWidth / 2, startHeight / 2); }

struct Rect {
    int x0, y0, x1, y1; // x1 and y1 excluded
};

long changedPixels(const Image& a, const Image& b, const Rect& r) {
    if (a.width < startWidth || b.width < startWidth) return long(r.x1 - r.x0) * (r.y1 - r.y0);
    long changed = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) changed += !testsupport::near(a.at(x, y), b.at(x, y), 2);
    }
    return changed;
}

bool showsPictureColour(const Image& shot) { return testsupport::near(pictureOf(shot), pictureColour, 2); }

// The first row, from the top, where the chain panel's column shows the picture four rows
// running; the window's height when the panel reaches its bottom.
int chainPanelBottom(const Image& shot) {
    int run = 0;
    for (int y = 0; y < startHeight; ++y) {
        run = testsupport::near(shot.at(startWidth - panelWidth / 2, y), pictureOf(shot), 2) ? run + 1 : 0;
        if (run == 4) return y - 3;
    }
    return startHeight;
}

// The value the settings file holds for a label path; NaN when it holds none.
double savedValue(const std::string& xml, const std::string& path) {
    const std::string key = "<value path=\"" + path + "\">";
    const size_t at = xml.find(key);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(xml.c_str() + at + key.size(), nullptr);
}

class PanelWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-panels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A copy of the program, so that "save" writes into a data folder of the test's own.
        fs::copy_file(KELVANE_BINARY, root / "kelvane");
        std::ofstream still(root / "still.rgb", std::ios::binary);
        for (int i = 0; i < 2 * camWidth * camHeight; ++i) still << char(pictureColour.r) << char(pictureColour.g) << char(pictureColour.b);
        ASSERT_TRUE(still.good());
        ASSERT_TRUE(x.ok());
    }
    void TearDown() override {
        if (app && app->running()) {
            EXPECT_TRUE(xdo.key(window, "Escape"));
            const auto status = app->wait(patience);
            EXPECT_TRUE(status.has_value() && *status == 0) << log();
        }
        EXPECT_EQ(log().find("runtime error"), std::string::npos) << log();
        EXPECT_EQ(log().find("Sanitizer"), std::string::npos) << log();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Starts the copy on the still picture and waits for a settled screen with the panels
    // beside the picture the chain makes of it (black or grey are what a window shows before
    // its first camera frame, so "not grey" would take those).
    Image start(const std::vector<std::string>& args, const testsupport::ScreenCheck& picture = showsPictureColour) {
        std::vector<std::string> argv{(root / "kelvane").string(), "--source", (root / "still.rgb").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        app = std::make_unique<testsupport::Process>(argv, x.name());
        window = xdo.findWindow("Kelvane", patience);
        EXPECT_NE(window, 0ul) << log();
        park();
        const auto drawn = [&picture](const Image& s) {
            return picture(s) && !testsupport::near(s.at(panelWidth / 2, rowMiddle(inputModeRow)), pictureOf(s), 2);
        };
        const Image first = settledWhen(drawn);
        EXPECT_TRUE(drawn(first)) << "picture " << int(pictureOf(first).r) << "," << int(pictureOf(first).g) << ","
                                  << int(pictureOf(first).b);
        return first;
    }

    std::string log() const { return app ? app->out() + app->err() : std::string(); }

    Image shot() const {
        const std::optional<Image> taken = testsupport::screenshot(x.name());
        return taken ? *taken : Image{};
    }

    // The first screenshot for which the check holds and which equals the one before it.
    Image settledWhen(const testsupport::ScreenCheck& check) const {
        return testsupport::settledScreenshotWhen(
            x.name(), [&](const Image& s) { return s.width >= startWidth && check(s); }, patience, moving);
    }

    bool xdotool(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        return testsupport::runCommand(args, x.name()).status == 0;
    }
    // (Pointer moves are not --sync: that waits forever when the pointer is there already.)
    // Wheel notches at (x, y): positive turn towards the performer (button 5), negative away.
    bool wheel(int px, int py, int notches, bool shift = false) const {
        std::vector<std::string> args{"mousemove", std::to_string(px), std::to_string(py)};
        if (shift) args.insert(args.end(), {"keydown", "shift"});
        args.insert(args.end(), {"click", "--repeat", std::to_string(std::abs(notches)), "--delay", "40",
                                 notches > 0 ? "5" : "4"});
        if (shift) args.insert(args.end(), {"keyup", "shift"});
        return xdotool(args);
    }
    // The pointer where no panel is.
    void park() const { xdotool({"mousemove", "512", std::to_string(startHeight - 40)}); }

    // Clicks the control panel's "save" and returns the file once it says so. A click that a
    // loaded machine folded into the frame of the input before is given again.
    std::string saveAndRead() {
        const size_t saves = countSaves();
        bool saved = false;
        for (int attempt = 0; attempt < 4 && !saved; ++attempt) {
            EXPECT_TRUE(xdotool({"mousemove", std::to_string(saveX), std::to_string(saveY), "sleep", "0.2", "click", "1"}));
            saved = testsupport::waitUntil([&] { return countSaves() > saves; }, patience / 4);
        }
        EXPECT_TRUE(saved) << log();
        park();
        std::ifstream in(root / "data" / "settings.xml");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t countSaves() const {
        size_t count = 0;
        const std::string text = log();
        for (size_t at = text.find("Settings saved to"); at != std::string::npos; at = text.find("Settings saved to", at + 1))
            ++count;
        return count;
    }

    fs::path root;
    testsupport::XvfbDisplay x;
    testsupport::Xdo xdo{x.name()};
    std::unique_ptr<testsupport::Process> app;
    unsigned long window = 0;
    // With live control, the Modulation panel beside the control panel: its LFO values never
    // stop moving.
    testsupport::ScreenArea moving;
};

TEST_F(PanelWindowTest, WindowClassIsTheProgramsName) {
    start({});
    const testsupport::CommandResult prop =
        testsupport::runCommand({"xprop", "-id", std::to_string(window), "WM_CLASS"}, x.name());
    ASSERT_EQ(prop.status, 0) << prop.err;
    EXPECT_NE(prop.out.find("\"kelvane\", \"kelvane\""), std::string::npos) << prop.out;
}

// Thirteen records make 45 rows: three more than the window holds, so "Swap V1 and V2" and
// "Delete V1" sit below its edge until the wheel brings them up.
TEST_F(PanelWindowTest, ChainPanelScrollsUnderItsHeaderToDeleteV1) {
    // Thirteen XORs with 128 are one: the picture's samples with their top bit flipped.
    const Image first =
        start({"--keys", "xxxxxxxxxxxxx"}, [](const Image& s) { return testsupport::near(pictureOf(s), {168, 168, 72}, 2); });
    ASSERT_EQ(chainPanelBottom(first), startHeight) << "the panel reaches the window's bottom";
    const Rect header{chainPanelX, 0, startWidth, rowHeight};
    const Rect rows{chainPanelX, rowHeight, startWidth, startHeight};
    const Rect controlPanel{0, 0, panelWidth, 14 * rowHeight};

    // Over the header (a slider would take the wheel): down, then back up to where it was.
    ASSERT_TRUE(wheel(startWidth - panelWidth / 2, rowHeight / 2, 10));
    park();
    const Image scrolled = settledWhen([&](const Image& s) { return changedPixels(first, s, rows) > 500; });
    EXPECT_GT(changedPixels(first, scrolled, rows), 500);
    EXPECT_EQ(changedPixels(first, scrolled, header), 0) << "the header stays";
    EXPECT_EQ(changedPixels(first, scrolled, controlPanel), 0);
    EXPECT_EQ(chainPanelBottom(scrolled), startHeight);

    ASSERT_TRUE(wheel(startWidth - panelWidth / 2, rowHeight / 2, -10));
    park();
    const Image back = settledWhen([&](const Image& s) { return changedPixels(first, s, rows) == 0; });
    EXPECT_EQ(changedPixels(first, back, {0, 0, startWidth, startHeight}), 0);

    // Scrolled to the end, "Delete V1" is the second row from the bottom: one record fewer
    // and the panel fits again, 42 rows high.
    ASSERT_TRUE(wheel(startWidth - panelWidth / 2, rowHeight / 2, 10));
    park();
    const Image end = settledWhen([&](const Image& s) { return changedPixels(first, s, rows) > 500; });
    ASSERT_GT(changedPixels(first, end, rows), 500);
    // A click that a loaded machine folded into one frame with the move is given again.
    Image deleted;
    for (int attempt = 0; attempt < 3 && chainPanelBottom(deleted) != 42 * rowHeight; ++attempt) {
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(startWidth - panelWidth / 2),
                             std::to_string(startHeight - rowHeight - rowHeight / 2), "sleep", "0.2", "click", "1"}));
        park();
        testsupport::waitUntil([&] { return chainPanelBottom(deleted = shot()) == 42 * rowHeight; }, patience / 4);
    }
    EXPECT_EQ(chainPanelBottom(deleted), 42 * rowHeight);
}

TEST_F(PanelWindowTest, SlidersStepByTheWheelDragSlowerWithShiftAndTakeTypedValuesOnDoubleClick) {
    start({});
    const int x = panelWidth / 2;
    // One notch at a time, each seen on the slider before the next: a loaded machine may
    // otherwise fold a Shift press and its notches into one frame.
    const auto notch = [&](int row, int direction, bool shift) {
        const Rect slider{0, row * rowHeight, panelWidth, (row + 1) * rowHeight};
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(rowMiddle(row))}));
        const Image hovered = settledWhen([](const Image&) { return true; });
        std::vector<std::string> args;
        if (shift) args = {"keydown", "shift", "sleep", "0.2"};
        args.insert(args.end(), {"click", direction > 0 ? "5" : "4"});
        if (shift) args.insert(args.end(), {"sleep", "0.2", "keyup", "shift"});
        ASSERT_TRUE(xdotool(args));
        const Image stepped = settledWhen([&](const Image& s) { return changedPixels(hovered, s, slider) > 0; });
        ASSERT_GT(changedPixels(hovered, stepped, slider), 0);
    };

    // Transmission starts at 0.22: three notches up, then two finer ones with Shift.
    for (int i = 0; i < 3; ++i) notch(transmissionRow, -1, false);
    for (int i = 0; i < 2; ++i) notch(transmissionRow, -1, true);
    // Neighbourhood distance (a whole number) starts at 8: two notches down.
    for (int i = 0; i < 2; ++i) notch(2, 1, false);
    ASSERT_FALSE(HasFatalFailure());
    std::string saved = saveAndRead();
    EXPECT_NEAR(savedValue(saved, "Transmission"), 0.252, 1e-6) << saved;
    EXPECT_EQ(savedValue(saved, "Neighbourhood distance"), 6) << saved;
    EXPECT_EQ(savedValue(saved, "Input mode"), 0) << "the wheel over one slider moves that one only";

    // Shift held from the press: no jump to the pointer, then 50 pixels move a tenth of what
    // they would (2 over the slider's 200 pixels). Each step is seen on screen before the next.
    const Rect slider{0, transmissionRow * rowHeight, panelWidth, (transmissionRow + 1) * rowHeight};
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(rowMiddle(transmissionRow))}));
    const Image over = settledWhen([](const Image&) { return true; });
    ASSERT_TRUE(xdotool({"keydown", "shift", "sleep", "0.2", "mousedown", "1"}));
    const Image held = settledWhen([&](const Image& s) { return changedPixels(over, s, slider) > 0; });
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x + 50), std::to_string(rowMiddle(transmissionRow))}));
    settledWhen([&](const Image& s) { return changedPixels(held, s, slider) > 0; });
    ASSERT_TRUE(xdotool({"mouseup", "1", "sleep", "0.2", "keyup", "shift"}));
    park();
    saved = saveAndRead();
    EXPECT_NEAR(savedValue(saved, "Transmission"), 0.252 + 0.05, 1e-4) << saved;

    // A double-click opens the typed entry, as ctrl+click does; Initialization starts at 1.
    // The entry shows in the slider's row (the label "Initialization" makes way for it) before
    // anything is typed; a double-click that a loaded machine folded into fewer frames than
    // it takes is given again.
    const auto labelShown = [&](const Image& s) {
        int bright = 0;
        for (int py = initializationRow * rowHeight + 2; py < (initializationRow + 1) * rowHeight - 2; ++py) {
            for (int px = 50; px < 100; ++px) {
                const Rgb c = s.at(px, py);
                bright += c.r + c.g + c.b > 600;
            }
        }
        return bright > 0;
    };
    ASSERT_TRUE(labelShown(shot()));
    bool entryOpen = false;
    for (int attempt = 0; attempt < 3 && !entryOpen; ++attempt) {
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(rowMiddle(initializationRow)), "sleep",
                             "0.2", "click", "--repeat", "2", "--delay", "120", "1"}));
        entryOpen = testsupport::waitUntil([&] { return !labelShown(shot()); }, patience / 4);
    }
    ASSERT_TRUE(entryOpen);
    ASSERT_TRUE(xdo.type(window, "2.5"));
    ASSERT_TRUE(xdo.key(window, "Return"));
    saved = saveAndRead();
    EXPECT_EQ(savedValue(saved, "Initialization"), 2.5) << saved;
    EXPECT_EQ(savedValue(saved, "Input mode"), 0);
}

// Mode 5 with a transmission above 1 on a still picture: the spread grows until every sample
// is 255. A clear turns it black and, the camera changing nowhere, black it stays; the chain
// (one XOR record) is untouched.
TEST_F(PanelWindowTest, BackspaceAndTheClearControlTurnASaturatedPictureBlack) {
    struct Case {
        const char* what;
        std::function<void()> clear;
    };
    const Case cases[] = {
        {"Backspace", [&] { EXPECT_TRUE(xdo.key(window, "BackSpace")); }},
        // With live control on the control panel ends in "Recall", "Store" and "Clear picture".
        {"the panel's control",
         [&] {
             EXPECT_TRUE(xdotool({"mousemove", std::to_string(panelWidth / 2), std::to_string(rowMiddle(16)), "sleep",
                                  "0.2", "click", "1"}));
             park();
         }},
    };
    const auto picture = [](const Image& s, int level) {
        // Right of the Modulation panel, which live control shows beside the control panel.
        for (const int py : {300, 500, 700})
            for (const int px : {450, 600, 700})
                if (!testsupport::near(s.at(px, py), {uint8_t(level), uint8_t(level), uint8_t(level)}, 1)) return false;
        return true;
    };
    moving = {panelWidth, 0, panelWidth, startHeight};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start({"--data", (root / "data").string(), "--keys", "x", "--set", "Effect-chain/0 - XOR/Value=0", "--set",
               "Input mode=5", "--set", "Transmission=1.05"},
              [](const Image&) { return true; }); // the white waited for below is the test's picture
        const Image white = settledWhen([&](const Image& s) { return picture(s, 255); });
        ASSERT_TRUE(picture(white, 255));
        const int chainBottom = chainPanelBottom(white);
        // A click that a loaded machine folded into one frame with the move is given again.
        for (int attempt = 0; attempt < 3 && !picture(shot(), 0); ++attempt) {
            c.clear();
            testsupport::waitUntil([&] { return picture(shot(), 0); }, patience / 4);
        }
        const Image black = settledWhen([&](const Image& s) { return picture(s, 0); });
        EXPECT_TRUE(picture(black, 0)) << log();
        EXPECT_EQ(chainPanelBottom(black), chainBottom);
        EXPECT_TRUE(xdo.key(window, "Escape"));
        ASSERT_TRUE(app->wait(patience).has_value());
    }
}

// Twice the size: both panels 400 pixels wide, their rows 36 high (the control panel's 14
// rows end at 504), the chain panel still at the right edge.
TEST_F(PanelWindowTest, UiScaleTwoDrawsThePanelsTwiceTheirSize) {
    const Image shot = start({"--ui-scale", "2"});
    const auto isPanel = [&](int px, int py) { return !testsupport::near(shot.at(px, py), pictureOf(shot), 2); };
    EXPECT_TRUE(isPanel(2 * panelWidth - 6, 300));
    EXPECT_FALSE(isPanel(2 * panelWidth + 6, 300));
    EXPECT_TRUE(isPanel(100, 14 * 2 * rowHeight - 4));
    EXPECT_FALSE(isPanel(100, 14 * 2 * rowHeight + 4));
    EXPECT_TRUE(isPanel(startWidth - 2 * panelWidth + 6, 2 * rowHeight));
    EXPECT_FALSE(isPanel(startWidth - 2 * panelWidth - 6, 2 * rowHeight));
    EXPECT_TRUE(isPanel(startWidth - 100, 6 * 2 * rowHeight - 4)); // six rows, empty chain
    EXPECT_FALSE(isPanel(startWidth - 100, 6 * 2 * rowHeight + 4));
}

TEST_F(PanelWindowTest, InputModeAndEdgeModeNameTheirModesOnHover) {
    const Image first = start({});
    // The tooltip opens beside the pointer and reaches past the panel's right edge, where
    // only the picture was.
    for (const int row : {inputModeRow, edgeModeRow}) {
        SCOPED_TRACE(row);
        const Rect beside{panelWidth + 4, rowMiddle(row) + 4, panelWidth + 40, rowMiddle(row) + 40};
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(panelWidth - 60), std::to_string(rowMiddle(row))}));
        const Image tip = settledWhen([&](const Image& s) { return changedPixels(first, s, beside) > 200; });
        EXPECT_GT(changedPixels(first, tip, beside), 200);
        park();
        const Image gone = settledWhen([&](const Image& s) { return changedPixels(first, s, beside) == 0; });
        EXPECT_EQ(changedPixels(first, gone, {0, 0, startWidth, startHeight}), 0);
    }
    // None over a slider that has no table of modes.
    const Rect beside{panelWidth + 4, rowMiddle(transmissionRow) + 4, panelWidth + 40, rowMiddle(transmissionRow) + 40};
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(panelWidth - 60), std::to_string(rowMiddle(transmissionRow))}));
    const Image none = settledWhen([](const Image&) { return true; });
    EXPECT_EQ(changedPixels(first, none, beside), 0);
}

} // namespace
