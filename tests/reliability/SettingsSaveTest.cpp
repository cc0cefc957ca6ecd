// Saving settings where it cannot be done, end to end: the instrument copied beside a data
// folder that is read-only, or where the data folder cannot exist, and the panel header's
// "save" clicked in a real window. One clear line, the old file intact, the instrument on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"

namespace {

using testsupport::linesWith;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The control panel's header "save" button at the start size.
constexpr int saveX = 137, saveY = 8;
constexpr const char* oldSettings =
    "<?xml version=\"1.0\"?>\n<settings>\n\t<value path=\"Input mode\">3</value>\n</settings>\n";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Place { readOnlyFolder, folderThatCannotExist };

class SettingsSaveTest : public ::testing::TestWithParam<Place> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-save-XXXXXX";
        root = mkdtemp(pattern);
        fs::permissions(root, fs::perms::all);
        fs::create_directories(root / "home");
        fs::permissions(root / "home", fs::perms::all);
        fs::copy_file(KELVANE_BINARY, root / "kelvane");
        if (GetParam() == Place::readOnlyFolder) {
            fs::create_directory(root / "data");
            std::ofstream(root / "data" / "settings.xml") << oldSettings;
            fs::permissions(root / "data" / "settings.xml", fs::perms::owner_read | fs::perms::group_read |
                                                                fs::perms::others_read);
            fs::permissions(root / "data", fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        } else {
            // A file where the folder should be: it can be neither used nor made.
            std::ofstream(root / "data") << oldSettings;
        }
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root / "data", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // Root writes into read-only folders: the instrument then runs as nobody.
    std::vector<std::string> command() const {
        std::vector<std::string> argv;
        if (geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // No source: the picture stays black, so the panel shows the moment it is drawn.
        argv.push_back((root / "kelvane").string());
        return argv;
    }

    fs::path root;
};

TEST_P(SettingsSaveTest, SaveSaysWhyOnceAndKeepsTheOldFile) {
    const fs::path old = GetParam() == Place::readOnlyFolder ? root / "data" / "settings.xml" : root / "data";
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    testsupport::Process app(command(), display.name(), {"HOME=" + (root / "home").string()});
    testsupport::Xdo xdo(display.name());
    const unsigned long window = xdo.findWindow("Kelvane", 20s);
    ASSERT_NE(window, 0ul) << app.err();
    // The window maps before its first frame; a click before the panel is drawn is lost.
    const auto panelDrawn = [](const testsupport::Image& shot) {
        if (shot.width <= saveX) return false;
        int lit = 0;
        for (int x = 0; x < 2 * saveX; ++x) lit += !testsupport::near(shot.at(x, saveY), testsupport::Rgb{}, 2);
        return lit > saveX;
    };
    ASSERT_TRUE(panelDrawn(testsupport::screenshotWhen(display.name(), panelDrawn, 20s))) << app.out() << app.err();

    for (int click = 1; click <= 2; ++click) {
        const auto clicked = testsupport::runCommand(
            {"xdotool", "mousemove", std::to_string(saveX), std::to_string(saveY), "click", "1"}, display.name());
        ASSERT_EQ(clicked.status, 0) << clicked.err;
        const bool said = testsupport::waitUntil(
            [&] { return linesWith(app.out() + app.err(), "Settings not saved") == click; }, 5s);
        EXPECT_TRUE(said) << app.out() << app.err();
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(linesWith(app.out() + app.err(), "Settings not saved"), 2) << app.out() << app.err();
    EXPECT_EQ(linesWith(app.out() + app.err(), "Settings saved"), 0);
    EXPECT_EQ(readAll(old), oldSettings);
    if (GetParam() == Place::readOnlyFolder) {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(root / "data")) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"settings.xml"}) << "a temporary was left behind";
    }

    EXPECT_TRUE(app.running());
    ASSERT_TRUE(xdo.key(window, "Escape"));
    const auto status = app.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << app.err();
}

INSTANTIATE_TEST_SUITE_P(Places, SettingsSaveTest,
                         ::testing::Values(Place::readOnlyFolder, Place::folderThatCannotExist),
                         [](const ::testing::TestParamInfo<Place>& info) {
                             return info.param == Place::readOnlyFolder ? std::string("ReadOnlyFolder")
                                                                        : std::string("FolderThatCannotExist");
                         });

} // namespace
