// Presets in a real window under Xvfb: Ctrl+digit stores, the digit recalls, and the control
// panel's Recall and Store rows do the same with the mouse and show what each slot holds.
// Values are set and read over OSC.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 30s;
// The control panel: the header, five sliders and eight add buttons in 18-pixel rows, then
// the Recall and Store rows. A row's label takes its first 30 %, nine buttons share the rest.
constexpr int rowHeight = 18;
constexpr int recallRow = 14;
constexpr int storeRow = 15;
int rowMiddle(int row) { return row * rowHeight + rowHeight / 2; }

class PresetWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        data = fs::temp_directory_path() / ("kelvane-presetwin-" + std::to_string(::getpid()));
        fs::remove_all(data);
        port = testsupport::freeUdpPort();
        app = std::make_unique<testsupport::Process>(
            std::vector<std::string>{KELVANE_BINARY, "--source", "test", "--osc", std::to_string(port),
                                     "--data", data.string()},
            x.name());
        ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app->err();
        window = xdo.findWindow("Kelvane", patience);
        ASSERT_NE(window, 0u);
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(data);
    }
    double distance() { return client.number(port, "/kelvane/distance"); }
    bool distanceBecomes(double expected) {
        return testsupport::waitUntil([&] { return distance() == expected; }, patience);
    }
    // The middle of button `slot` (1..9) of a preset row.
    static int buttonX(int slot) {
        const double label = 200 * 0.3;
        const double button = (200 - label) / 9;
        return static_cast<int>(label + (slot - 0.5) * button);
    }

    testsupport::XvfbDisplay x;
    testsupport::Xdo xdo{x.name()};
    fs::path data;
    int port = 0;
    testsupport::OscClient client;
    std::unique_ptr<testsupport::Process> app;
    unsigned long window = 0;
};

} // namespace

TEST_F(PresetWindow, CtrlDigitStoresAndTheDigitRecalls) {
    client.sendInt(port, "/kelvane/distance", 11);
    ASSERT_TRUE(distanceBecomes(11));
    ASSERT_TRUE(xdo.key(window, "ctrl+3"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(data / "presets" / "3.xml"); }, patience))
        << app->out() << app->err();
    EXPECT_FALSE(fs::exists(data / "presets" / "1.xml")); // Ctrl+3 is no plain 3
    client.sendInt(port, "/kelvane/distance", 0);
    ASSERT_TRUE(distanceBecomes(0));
    ASSERT_TRUE(xdo.key(window, "3"));
    EXPECT_TRUE(distanceBecomes(11));
    // A digit with no preset and no example behind it says so and changes nothing.
    ASSERT_TRUE(xdo.key(window, "8"));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return app->err().find("Preset 8 not recalled: there is no file") != std::string::npos; },
        patience))
        << app->err();
    EXPECT_EQ(distance(), 11);
}

TEST_F(PresetWindow, RecallAndStoreRowsDoTheSameWithTheMouse) {
    // Presets 1..9, each with its own distance.
    for (int slot = 1; slot <= 9; ++slot) {
        client.sendInt(port, "/kelvane/distance", slot * 3);
        ASSERT_TRUE(distanceBecomes(slot * 3));
        client.sendInt(port, "/kelvane/preset/store", slot);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return fs::exists(data / "presets" / (std::to_string(slot) + ".xml")); }, patience));
    }
    client.sendInt(port, "/kelvane/distance", 1);
    ASSERT_TRUE(distanceBecomes(1));
    for (int slot : {2, 9, 5}) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(testsupport::clickUntil(xdo, buttonX(slot), rowMiddle(recallRow), [&] { return distance() == slot * 3; }))
            << distance();
    }
    // Store 7 by mouse over what it held, then bring it back with its key.
    client.sendInt(port, "/kelvane/distance", 30);
    ASSERT_TRUE(distanceBecomes(30));
    const fs::path seven = data / "presets" / "7.xml";
    ASSERT_TRUE(testsupport::clickUntil(xdo, buttonX(7), rowMiddle(storeRow), [&] {
        return testsupport::readFile(seven.string()).find("value=\"30\"") != std::string::npos;
    }));
    client.sendInt(port, "/kelvane/distance", 2);
    ASSERT_TRUE(distanceBecomes(2));
    ASSERT_TRUE(xdo.key(window, "7"));
    EXPECT_TRUE(distanceBecomes(30));
}

// Storing preset 1 leaves the examples of slots 2 to 6 where they were, and the rows show it:
// the performer's own preset in the plain button colour, examples in amber, empty slots dim.
TEST_F(PresetWindow, StoringPresetOneLeavesTheOtherExamplesAndTheRowsShowEachSlot) {
    client.sendInt(port, "/kelvane/distance", 11);
    ASSERT_TRUE(distanceBecomes(11));
    ASSERT_TRUE(xdo.key(window, "ctrl+1"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(data / "presets" / "1.xml"); }, patience));
    ASSERT_TRUE(xdo.key(window, "2"));
    EXPECT_TRUE(distanceBecomes(4)) << app->out(); // the example "halos": distance 4
    EXPECT_NE(app->out().find("Preset 2 recalled (the example \"halos\")"), std::string::npos) << app->out();
    ASSERT_TRUE(xdo.key(window, "1"));
    EXPECT_TRUE(distanceBecomes(11));

    // A button's colour, sampled beside its digit.
    const auto buttonColour = [&](const testsupport::Image& shot, int slot) {
        return shot.at(buttonX(slot) - 5, rowMiddle(recallRow) - 5);
    };
    const auto isAmber = [](testsupport::Rgb c) { return c.r > 150 && c.r > c.b + 80 && c.g > c.b + 20; };
    const auto isBlue = [](testsupport::Rgb c) { return c.b > c.r + 40; };
    const auto isDim = [](testsupport::Rgb c) { return c.r < 70 && c.g < 70 && c.b < 90; };
    constexpr int examples = 7; // slots 1 to 7 have one
    const auto rowsRight = [&](const testsupport::Image& shot) {
        if (!isBlue(buttonColour(shot, 1))) return false;
        for (int slot = 2; slot <= examples; ++slot)
            if (!isAmber(buttonColour(shot, slot))) return false;
        for (int slot = examples + 1; slot <= 9; ++slot)
            if (!isDim(buttonColour(shot, slot))) return false;
        return true;
    };
    std::optional<testsupport::Image> shot;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            shot = testsupport::screenshot(x.name());
            return shot && rowsRight(*shot);
        },
        patience));
    ASSERT_TRUE(shot);
    for (int slot = 1; slot <= 9; ++slot) {
        const testsupport::Rgb c = buttonColour(*shot, slot);
        SCOPED_TRACE(slot);
        EXPECT_TRUE(slot == 1 ? isBlue(c) : slot <= examples ? isAmber(c) : isDim(c)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}
