// The settings file: both panels in one file, merged saves, clamped loads, and files that are
// missing, empty, broken or someone else's change nothing and say so in one line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ofDataPath.h"
#include "ofLog.h"
#include "ofxGui.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The two panels of the instrument, in miniature.
struct Panels {
    ofxPanel control, chain;
    ofxSlider<int> inputMode, distance;
    ofxSlider<float> transmission;
    ofxSlider<int> v1;
    ofParameter<int> xorChannels{"Channels", 7, 0, 7};
    ofParameter<int> xorValue{"Value", 128, 0, 255};

    Panels() {
        inputMode.setup("Input mode", 0, 0, 6);
        distance.setup("Neighbourhood distance", 8, 0, 32);
        transmission.setup("Transmission", 0.22f, 0.0f, 2.0f);
        v1.setup("V1", 0, 0, 0);
        control.setup("", "settings.xml", 10, 10);
        control.add(inputMode);
        control.add(distance);
        control.add(transmission);
        chain.setup("", "settings.xml", 10, 10);
        ofParameterGroup record;
        record.setName("0 - XOR");
        record.add(xorChannels);
        record.add(xorValue);
        ofParameterGroup group;
        group.setName("Effect-chain");
        group.add(record);
        chain.add(group);
        chain.add(v1);
    }
};

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        file = folder / "settings.xml";
        ofSetLogSink(&SettingsTest::collect, this);
    }
    void TearDown() override {
        ofSetLogSink(nullptr, nullptr);
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }
    static void collect(ofLogLevel level, const std::string& line, void* user) {
        if (level >= OF_LOG_WARNING) static_cast<SettingsTest*>(user)->problems.push_back(line);
    }
    std::string path() const { return file.string(); }

    fs::path folder, file;
    std::vector<std::string> problems;
};

TEST_F(SettingsTest, BothPanelsRoundTripThroughOneFile) {
    Panels saved;
    saved.inputMode = 3;
    saved.distance = 17;
    saved.transmission = 1.25f;
    saved.xorValue = 5;
    saved.xorChannels = 2;
    ASSERT_TRUE(saved.control.saveToFile(path()));
    ASSERT_TRUE(saved.chain.saveToFile(path()));

    const std::string text = readFile(file);
    EXPECT_NE(text.find("<value path=\"Input mode\">3</value>"), std::string::npos) << text;
    EXPECT_NE(text.find("<value path=\"Effect-chain/0 - XOR/Value\">5</value>"),
              std::string::npos) << text;

    Panels loaded;
    ASSERT_TRUE(loaded.control.loadFromFile(path()));
    ASSERT_TRUE(loaded.chain.loadFromFile(path()));
    EXPECT_EQ(loaded.inputMode, 3);
    EXPECT_EQ(loaded.distance, 17);
    EXPECT_EQ(loaded.transmission, 1.25f);
    EXPECT_EQ(loaded.xorValue.get(), 5);
    EXPECT_EQ(loaded.xorChannels.get(), 2);
    EXPECT_TRUE(problems.empty());
}

TEST_F(SettingsTest, SavingOnePanelKeepsWhatTheOtherSaved) {
    Panels panels;
    panels.xorValue = 40;
    ASSERT_TRUE(panels.chain.saveToFile(path()));
    panels.inputMode = 6;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    panels.inputMode = 2; // saving again replaces the control panel's own entries
    ASSERT_TRUE(panels.control.saveToFile(path()));

    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"Effect-chain/0 - XOR/Value\">40<"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Input mode\">2<"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Input mode\">6<"), std::string::npos) << text;

    Panels loaded;
    ASSERT_TRUE(loaded.chain.loadFromFile(path()));
    EXPECT_EQ(loaded.xorValue.get(), 40);
    EXPECT_EQ(loaded.inputMode, 0); // the chain panel sets only its own controls
}

TEST_F(SettingsTest, LoadClampsToEachControlsRange) {
    writeFile(file, "<settings>\n"
                    "  <value path=\"Input mode\">99</value>\n"
                    "  <value path=\"Neighbourhood distance\">-4</value>\n"
                    "  <value path=\"Transmission\">7.5</value>\n"
                    "</settings>\n");
    Panels panels;
    ASSERT_TRUE(panels.control.loadFromFile(path()));
    EXPECT_EQ(panels.inputMode, 6);
    EXPECT_EQ(panels.distance, 0);
    EXPECT_EQ(panels.transmission, 2.0f);
    EXPECT_TRUE(problems.empty());
}

TEST_F(SettingsTest, ValueThatDoesNotParseIsSkippedWithOneLine) {
    writeFile(file, "<settings>"
                    "<value path=\"Input mode\">three</value>"
                    "<value path=\"Neighbourhood distance\">12</value>"
                    "<value path=\"Somebody else's\">x</value>"
                    "</settings>");
    Panels panels;
    ASSERT_TRUE(panels.control.loadFromFile(path()));
    EXPECT_EQ(panels.inputMode, 0);
    EXPECT_EQ(panels.distance, 12);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Input mode"), std::string::npos) << problems[0];
}

TEST_F(SettingsTest, UnusableFileChangesNothingAndSaysSoOnce) {
    struct Case {
        const char* name;
        const char* content; // nullptr: no file at all
        const char* mentions;
    };
    const Case cases[] = {
        {"missing", nullptr, "no file"},
        {"empty", "", "empty"},
        {"blank", "  \n", "empty"},
        {"malformed", "<settings><value path=\"Input mode\">3</settings>", "not well-formed"},
        {"truncated", "<settings><value path=\"Input mode\">3</value>", "not well-formed"},
        {"foreign", "<panel><value path=\"Input mode\">3</value></panel>", "not a settings file"},
        {"binary", "\x89PNG\r\n\x1a\n", "not well-formed"},
    };
    for (const Case& c : cases) {
        fs::remove(file);
        if (c.content) writeFile(file, c.content);
        problems.clear();
        Panels panels;
        panels.inputMode = 1;
        EXPECT_FALSE(panels.control.loadFromFile(path())) << c.name;
        EXPECT_EQ(panels.inputMode, 1) << c.name;
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_NE(problems[0].find(c.mentions), std::string::npos) << c.name << ": " << problems[0];
    }
}

TEST_F(SettingsTest, SaveNeverWritesOverAFileItCannotRead) {
    for (const char* content : {"<panel/>", "<settings><value>"}) {
        writeFile(file, content);
        problems.clear();
        Panels panels;
        EXPECT_FALSE(panels.control.saveToFile(path()));
        EXPECT_EQ(readFile(file), content);
        EXPECT_EQ(problems.size(), 1u);
    }
}

TEST_F(SettingsTest, StaleTemporaryFromACrashIsReplaced) {
    Panels panels;
    panels.inputMode = 4;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    const fs::path temporary = path() + ".tmp";
    writeFile(temporary, "<settings><value path=\"Input mode\">"); // half-written, then a crash

    Panels loaded; // the old file is what counts
    ASSERT_TRUE(loaded.control.loadFromFile(path()));
    EXPECT_EQ(loaded.inputMode, 4);

    panels.inputMode = 5;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    EXPECT_FALSE(fs::exists(temporary));
    ASSERT_TRUE(loaded.control.loadFromFile(path()));
    EXPECT_EQ(loaded.inputMode, 5);
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFileIntact) {
    Panels panels;
    panels.inputMode = 4;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    const std::string old = readFile(file);
    panels.inputMode = 5;

    // A temporary that cannot be written over.
    fs::create_directory(path() + ".tmp");
    EXPECT_FALSE(panels.control.saveToFile(path()));
    EXPECT_EQ(readFile(file), old);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("old file is unchanged"), std::string::npos) << problems[0];
    fs::remove(path() + ".tmp");

    // A folder that is gone.
    problems.clear();
    EXPECT_FALSE(panels.control.saveToFile((folder / "gone" / "settings.xml").string()));
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(SettingsTest, SaveIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
    Panels panels;
    panels.inputMode = 4;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    const std::string old = readFile(file);
    writeFile(path() + ".tmp", "stale");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(path() + ".tmp", fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
    panels.inputMode = 5;

    // Root may write anywhere: the save runs in a child that gives up its privileges.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(panels.control.saveToFile(path()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 3: could not drop privileges";
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(readFile(path() + ".tmp"), "stale");
}

TEST(DataPath, RelativeNamesLiveInDataBesideTheExecutable) {
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(ofDataFolder(), (executable.parent_path() / "data").string());
    EXPECT_EQ(ofToDataPath("settings.xml"),
              (executable.parent_path() / "data" / "settings.xml").string());
    EXPECT_EQ(ofToDataPath("/tmp/elsewhere.xml"), "/tmp/elsewhere.xml");
}

TEST(DataPath, HeaderSaveMakesTheDataFolderAndLoadReadsItBack) {
    const fs::path data = ofDataFolder();
    const bool existed = fs::exists(data);
    const fs::path file = data / "gui-settings-test.xml";
    fs::remove(file);
    {
        Panels panels;
        panels.control.setup("", file.filename().string(), 0, 0);
        panels.inputMode = 2;
        ASSERT_TRUE(panels.control.saveSettings());
    }
    Panels panels;
    panels.control.setup("", file.filename().string(), 0, 0);
    ASSERT_TRUE(panels.control.loadSettings());
    EXPECT_EQ(panels.inputMode, 2);
    fs::remove(file);
    if (!existed) fs::remove(data);
}

} // namespace
