// The Modulation panel in a real window under Xvfb, over a still grey picture so that only the
// panels move: an LFO's value and the beat light move while the rows around them stay still,
// the moved Transmission slider carries a mark at the performer's base, the mouse edits a
// route's depth and deletes it, and h hides the panel with the others. Set and read over OSC.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 30s;
constexpr int rowHeight = 18;
// The control panel's Transmission row; the Modulation panel stands beside the control panel.
constexpr int transmissionRow = 4;
constexpr int panelLeft = 200, panelRight = 400;
// The Modulation panel: header, tempo, tap, morph beats, next preset, then one route (title,
// depth, offset, delete), then LFO 1 (title, shape, rate, beats, phase, reset, value).
constexpr int tapRow = 2, depthRow = 6, deleteRow = 8, lfoShapeRow = 10, lfoValueRow = 15;
const testsupport::Rgb markColour{255, 220, 0};

// Whether the two screenshots differ anywhere in the rows [first, last] between x0 and x1.
bool differs(const testsupport::Image& a, const testsupport::Image& b, int x0, int x1, int firstRow, int lastRow) {
    for (int y = firstRow * rowHeight; y < (lastRow + 1) * rowHeight; ++y)
        for (int x = x0; x < x1; ++x)
            if (!(a.at(x, y) == b.at(x, y))) return true;
    return false;
}

bool hasColour(const testsupport::Image& image, testsupport::Rgb colour, int x0, int x1, int row) {
    for (int y = row * rowHeight; y < (row + 1) * rowHeight; ++y)
        for (int x = x0; x < x1; ++x)
            if (testsupport::near(image.at(x, y), colour, 24)) return true;
    return false;
}

class ModulationPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        folder = fs::temp_directory_path() / ("kelvane-modpanel-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Two frames of flat grey, looped: a picture that never moves.
        std::ofstream(folder / "grey.rgb", std::ios::binary) << std::string(size_t(512) * 384 * 3 * 2, char(90));
        port = testsupport::freeUdpPort();
        app = std::make_unique<testsupport::Process>(
            std::vector<std::string>{KELVANE_BINARY, "--source", (folder / "grey.rgb").string(), "--osc",
                                     std::to_string(port), "--data", (folder / "data").string()},
            x.name());
        ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app->err();
        window = xdo.findWindow("Kelvane", patience);
        ASSERT_NE(window, 0u);
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(folder);
    }
    double number(const std::string& address) { return client.number(port, address); }
    testsupport::Image shot() {
        std::optional<testsupport::Image> image;
        testsupport::waitUntil([&] { return (image = testsupport::screenshot(x.name())).has_value(); }, patience);
        return image.value_or(testsupport::Image{});
    }

    testsupport::XvfbDisplay x;
    testsupport::Xdo xdo{x.name()};
    fs::path folder;
    int port = 0;
    testsupport::OscClient client;
    std::unique_ptr<testsupport::Process> app;
    unsigned long window = 0;
};

} // namespace

TEST_F(ModulationPanel, ShowsTheLfoAndTheBeatMovingTheBaseMarkAndTakesTheMouse) {
    client.sendString(port, "/kelvane/lfo/1/shape", "square");
    client.sendFloat(port, "/kelvane/lfo/1/rate", 2.0f);
    client.sendFloat(port, "/kelvane/transmission", 1.0f);
    client.addRoute(port, "/kelvane/lfo/1", "/kelvane/transmission", 0.5f);
    ASSERT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/route/count") == 1; }, patience));

    // The LFO's value row and the beat light change; LFO 1's shape row, once it shows the
    // square, does not.
    testsupport::Image first = shot();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const testsupport::Image next = shot();
            const bool settled = !differs(first, next, panelLeft, panelRight, lfoShapeRow, lfoShapeRow);
            first = next;
            return settled;
        },
        patience));
    ASSERT_GT(first.width, panelRight);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return differs(first, shot(), panelLeft, panelRight, lfoValueRow, lfoValueRow); }, patience));
    EXPECT_TRUE(testsupport::waitUntil([&] { return differs(first, shot(), panelLeft, panelRight, tapRow, tapRow); },
                                       patience));
    EXPECT_FALSE(differs(first, shot(), panelLeft, panelRight, lfoShapeRow, lfoShapeRow));
    // The moved slider shows the base as a mark.
    EXPECT_TRUE(testsupport::waitUntil([&] { return hasColour(shot(), markColour, 0, panelLeft, transmissionRow); },
                                       patience));

    // The mouse: pressing the depth slider at its left end, held for a few frames, sets a depth
    // near its least (-2, Transmission's range either way); the delete button deletes the route.
    const int depthY = depthRow * rowHeight + rowHeight / 2;
    EXPECT_TRUE(testsupport::dragUntil(xdo, panelLeft + 12, depthY, panelLeft + 10, depthY,
                                       [&] { return number("/kelvane/route/0/depth") < -1.5; }))
        << number("/kelvane/route/0/depth");
    EXPECT_TRUE(testsupport::clickUntil(xdo, (panelLeft + panelRight) / 2, deleteRow * rowHeight + rowHeight / 2,
                                        [&] { return number("/kelvane/route/count") == 0; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !hasColour(shot(), markColour, 0, panelLeft, transmissionRow); },
                                       patience));
    EXPECT_EQ(number("/kelvane/transmission"), 1.0) << "the base back";

    // h hides it with the others: its header shows the grey picture.
    const testsupport::Rgb grey = first.at(700, 700);
    ASSERT_TRUE(xdo.key(window, "h"));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const testsupport::Image image = shot();
            for (int xx = panelLeft; xx < panelRight; ++xx)
                if (!testsupport::near(image.at(xx, rowHeight / 2), grey)) return false;
            return true;
        },
        patience));
}
