// The settings file: both panels in one file, merged saves, clamped loads, and files that are
// missing, empty, broken or someone else's change nothing and say so in one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsFile.h"
#include "ofDataPath.h"
#include "ofLog.h"
#include "ofxGui.h"

namespace fs = std::filesystem;

namespace {

// Saves and loads the settings of two small panels through real files in a temporary folder,
// checking both the control values and the text of the file. A value is stored under its control's
// label path and finds its way back by the same path, which lets both panels share one file. A log
// sink collects warnings and errors, so tests can ask for exactly one line on failure and none on
// success. Saves that need a file size limit or fewer privileges run in a forked child that
// reports through its exit code. The last tests cover the data folder beside the executable.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is closed and its text written out before the next
// statement reads it. Existing content is replaced.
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
        // With the range 0 to 0 the only value V1 can take from a file is 0.
        v1.setup("V1", 0, 0, 0);
        control.setup("", "settings.xml", 10, 10);
        control.add(inputMode);
        control.add(distance);
        control.add(transmission);
        chain.setup("", "settings.xml", 10, 10);
        // The groups are local, but the sliders built from them share the values of xorChannels
        // and xorValue, so tests can set and read those members directly.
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
        // mkdtemp() writes the final name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kelvane-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        file = folder / "settings.xml";
        // The sink is a plain function with a user pointer, so the fixture passes itself along for
        // collect() to find its list.
        ofSetLogSink(&SettingsTest::collect, this);
    }
    void TearDown() override {
        ofSetLogSink(nullptr, nullptr);
        // One test takes away write permission on the folder. Without giving it back, the files
        // inside could not be deleted.
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }
    static void collect(ofLogLevel level, const std::string& line, void* user) {
        // Notices are left out, so a successful load that only reports itself keeps the list
        // empty.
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
    // The second save finds the file the first one made and has to merge into it; writing a new
    // file would lose the control panel's values.
    ASSERT_TRUE(saved.chain.saveToFile(path()));

    const std::string text = readFile(file);
    EXPECT_NE(text.find("<value path=\"Input mode\">3</value>"), std::string::npos) << text;
    EXPECT_NE(text.find("<value path=\"Effect-chain/0 - XOR/Value\">5</value>"),
              std::string::npos) << text;

    // A second set of panels starts from the setup values, so what it shows afterwards can only
    // have come from the file.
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
    // The 6 from the save before must be gone; an added second entry for the same path would leave
    // it in the text.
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
    // Loading clamps as a user edit does: 99 becomes 6, -4 becomes 0 and 7.5 becomes 2. It does so
    // without a log line.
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
    // One bad value does not fail the load, and the entries after it still apply. The entry that
    // belongs to no control here passes without a line, so the only problem names "Input mode".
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
    // In the truncated file the entry itself is complete and only the closing root tag is missing.
    // Its 3 must still not be applied: a file is taken as a whole or not at all.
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
        // Clears away the previous case's file, which is also what makes the "missing" case
        // missing.
        fs::remove(file);
        if (c.content) writeFile(file, c.content);
        problems.clear();
        Panels panels;
        // The value 1 is neither the setup value 0 nor the 3 in the files, so both a reset and a
        // partly applied load would show.
        panels.inputMode = 1;
        EXPECT_FALSE(panels.control.loadFromFile(path())) << c.name;
        EXPECT_EQ(panels.inputMode, 1) << c.name;
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_NE(problems[0].find(c.mentions), std::string::npos) << c.name << ": " << problems[0];
    }
}

TEST_F(SettingsTest, SaveNeverWritesOverAFileItCannotRead) {
    // One text is well-formed with a foreign root, the other is not well-formed. In both cases a
    // save could not merge and would destroy what is there.
    for (const char* content : {"<panel/>", "<settings><value>"}) {
        writeFile(file, content);
        problems.clear();
        Panels panels;
        EXPECT_FALSE(panels.control.saveToFile(path()));
        EXPECT_EQ(readFile(file), content);
        EXPECT_EQ(problems.size(), 1u);
    }
}

TEST_F(SettingsTest, LeftoversBesideTheFileAreNeverOpened) {
    Panels panels;
    panels.inputMode = 4;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    const fs::path temporary = path() + ".tmp";
    writeFile(temporary, "<settings><value path=\"Input mode\">"); // half-written, then a crash

    Panels loaded; // the old file is what counts
    ASSERT_TRUE(loaded.control.loadFromFile(path()));
    EXPECT_EQ(loaded.inputMode, 4);

    // The save writes beside the leftover under a name of its own and leaves it alone.
    panels.inputMode = 5;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    EXPECT_EQ(readFile(temporary), "<settings><value path=\"Input mode\">");
    ASSERT_TRUE(loaded.control.loadFromFile(path()));
    EXPECT_EQ(loaded.inputMode, 5);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
    // The two are the settings file and the leftover written above.
    EXPECT_EQ(files, 2u) << "a temporary file stayed";
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFileIntact) {
    Panels panels;
    panels.inputMode = 4;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    const std::string old = readFile(file);
    panels.inputMode = 5;

    // A write cut short (the file size limit stands in for a full disk), in a child.
    std::fflush(nullptr);
    // The child works on its own copy of the panels and the problem list, so the parent learns the
    // outcome from the exit code alone. The limit set below ends with the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. When it is ignored, the write that passes the
        // limit returns an error, which the save can then handle.
        signal(SIGXFSZ, SIG_IGN);
        // Sixteen bytes are fewer than the settings text needs, so the write starts and then fails
        // part way.
        const rlimit limit{16, 16};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        if (panels.control.saveToFile(path())) _exit(1);
        // _exit() skips exit handlers and destructors, so the child cannot run the rest of the
        // test program or remove the folder the parent still needs.
        _exit(problems.size() == 1 && problems[0].find("old file is unchanged") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 2: not one line saying the old file is unchanged";
    EXPECT_EQ(readFile(file), old);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
    // Only the old settings file remains; the unfinished one was removed after the error.
    EXPECT_EQ(files, 1u) << "a temporary file stayed";

    // A folder that is gone.
    problems.clear();
    // A missing folder is not created for a path given in full. The save fails with a single line.
    EXPECT_FALSE(panels.control.saveToFile((folder / "gone" / "settings.xml").string()));
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(SettingsTest, SaveIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
    Panels panels;
    panels.inputMode = 4;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    const std::string old = readFile(file);
    writeFile(path() + ".tmp", "stale");
    // Read and search rights for everyone let the child still reach the file after it changes
    // user, because mkdtemp() gives access to the owner alone. With no write right, no new file
    // can be made beside the old one.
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
        // The group has to change first, since a process that has given up root may no longer
        // change it. When the test is not run as root, the step is skipped and the folder's
        // permissions apply as they are.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        // Exit code 0 means the save was refused, which is the result wanted here.
        _exit(panels.control.saveToFile(path()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 3: could not drop privileges";
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(readFile(path() + ".tmp"), "stale");
}

// A hand-edited file: a save changes the values it owns and nothing else.
TEST_F(SettingsTest, SaveKeepsCommentsAttributesAndUnknownContent) {
    // Holds one entry the control panel owns, one of the other panel, one of nobody, plus
    // comments, extra attributes and an unknown element. Only the first may change.
    writeFile(file, "<?xml version=\"1.0\"?>\n"
                    "<!-- my stage set -->\n"
                    "<settings version=\"2\" author=\"me\">\n"
                    "  <!-- the mode I open with -->\n"
                    "  <value path=\"Input mode\" note=\"keep\">1</value>\n"
                    "  <cue at=\"0:30\">lights</cue>\n"
                    "  <value path=\"Somebody else's\">x</value>\n"
                    "  <value path=\"Effect-chain/0 - XOR/Value\">77</value>\n"
                    "</settings>\n");
    Panels panels;
    panels.inputMode = 4;
    ASSERT_TRUE(panels.control.saveToFile(path()));

    const std::string text = readFile(file);
    // The mode goes from 1 to 4 with its note attribute kept. The chain's 77 stays although that
    // panel's parameter holds 128, as it is not the one being saved. The neighbourhood distance
    // had no entry and is added with its value 8.
    for (const char* kept : {"<!-- my stage set -->", "<settings version=\"2\" author=\"me\">",
                             "<!-- the mode I open with -->",
                             "<value path=\"Input mode\" note=\"keep\">4</value>",
                             "<cue at=\"0:30\">lights</cue>", "\"Somebody else's\">x<",
                             "\"Effect-chain/0 - XOR/Value\">77<", "\"Neighbourhood distance\">8<"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    // Compares positions: the comment before the root element must still come before it.
    EXPECT_LT(text.find("my stage set"), text.find("<settings")) << text;
    EXPECT_LT(text.find("\"Input mode\""), text.find("<cue")) << "an entry keeps its place\n" << text;
}

// What the saving panel wrote before goes: values of records that are gone do not come back
// on a later load. The other panel's values stay.
TEST_F(SettingsTest, SaveReplacesWhatThePanelSavedBefore) {
    // The chain panel owns V1 and what lies below "Effect-chain/". Both "3 - AND" entries go, as
    // there is no such record, and the two V1 entries become one. "Effect-chainless" only begins
    // with the same letters and stays, as does "Input mode".
    writeFile(file, "<settings>\n"
                    "  <value path=\"Input mode\">5</value>\n"
                    "  <value path=\"Effect-chain/0 - XOR/Value\">1</value>\n"
                    "  <value path=\"Effect-chain/3 - AND/Value\">2</value>\n"
                    "  <value path=\"Effect-chain/3 - AND/Channels\">3</value>\n"
                    "  <value path=\"V1\">4</value>\n"
                    "  <value path=\"V1\">5</value>\n"
                    "  <value path=\"Effect-chainless\">6</value>\n"
                    "</settings>\n");
    Panels panels;
    panels.xorValue = 40;
    ASSERT_TRUE(panels.chain.saveToFile(path()));

    const std::string text = readFile(file);
    EXPECT_EQ(text.find("Effect-chain/3"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Effect-chain/0 - XOR/Value\">40<"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Effect-chain/0 - XOR/Channels\">7<"), std::string::npos) << text;
    // The control's current value 0 replaces both the 4 and the 5 in the file.
    EXPECT_NE(text.find("\"V1\">0<"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"V1\">5<"), std::string::npos) << "one entry per path\n" << text;
    EXPECT_NE(text.find("\"Input mode\">5<"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Effect-chainless\">6<"), std::string::npos) << "not the group's\n" << text;
}

// A link is followed: its target gets the new settings and the link stays a link.
TEST_F(SettingsTest, SaveThroughALinkReplacesItsTargetAndKeepsTheMode) {
    fs::create_directory(folder / "sets");
    const fs::path target = folder / "sets" / "show.xml";
    writeFile(target, "<settings><!-- show --></settings>");
    // A mode that leaves out group and others would be lost if the save put a new file with
    // default permissions in place of the target.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // A relative link is resolved from the folder it lies in, so following the chain must not
    // depend on the working directory.
    fs::create_symlink("sets/show.xml", folder / "middle.xml");
    fs::create_symlink("middle.xml", file); // a link to a link

    Panels panels;
    panels.inputMode = 6;
    ASSERT_TRUE(panels.control.saveToFile(path()));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(folder / "middle.xml"));
    // Reads the link's own text, which must still name the middle link and not the final target.
    EXPECT_EQ(fs::read_symlink(file), "middle.xml");
    const std::string text = readFile(target);
    EXPECT_NE(text.find("\"Input mode\">6<"), std::string::npos) << text;
    EXPECT_NE(text.find("<!-- show -->"), std::string::npos) << text;
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits for the comparison.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Looks in both folders, because an unfinished file could be left beside the link or beside
    // its target.
    for (const fs::path& in : {folder, folder / "sets"})
        for (const auto& entry : fs::directory_iterator(in))
            EXPECT_EQ(entry.path().filename().string().find(".unfinished-"), std::string::npos) << entry.path();

    // A link to a file not made yet: the file is made where the link points.
    fs::remove(target);
    panels.inputMode = 2;
    // Both links now lead to a path with no file. The save must create the target and must not
    // replace the first link with a file.
    ASSERT_TRUE(panels.control.saveToFile(path()));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(readFile(target).find("\"Input mode\">2<"), std::string::npos);
}

// A value the file gives a control: clamped like the slider, or skipped with a line that says
// what the control takes.
TEST_F(SettingsTest, ValuesAreClampedOrSkippedWithWhatTheControlTakes) {
    struct Case {
        const char* path;
        const char* value;
        float expected;     // the control's value after the load
        const char* skipped; // nullptr: taken without a word
    };
    // Too large a whole number is clamped: 2147483648 is one past the largest int and gives 6. A
    // float treats size differently: 1e50 is refused, while 1e-50 is too small to hold and becomes
    // 0. The same 1e-50 is refused for the input mode, which takes only whole numbers.
    const Case cases[] = {
        {"Input mode", "3.5", 1, "\"3.5\" is not a number for it (it takes a whole number, 0 to 6)"},
        {"Input mode", "1e-50", 1, "\"1e-50\" is not a number for it (it takes a whole number, 0 to 6)"},
        {"Input mode", "2147483648", 6, nullptr},
        {"Input mode", "-99999999999999999999", 0, nullptr},
        {"Input mode", " 4 ", 4, nullptr},
        {"Transmission", "1e-50", 0.0f, nullptr},
        {"Transmission", "-1e-50", 0.0f, nullptr},
        {"Transmission", "1e50", 1, "\"1e50\" is not a number for it (it takes a number, 0 to 2)"},
        {"Transmission", "1e400", 1, "\"1e400\" is not a number for it (it takes a number, 0 to 2)"},
        {"Transmission", "1e-400", 0.0f, nullptr},
        {"Transmission", "0.", 0.0f, nullptr},
        {"Transmission", "inf", 1, "\"inf\" is not a number for it (it takes a number, 0 to 2)"},
        {"Transmission", "1,5", 1, "\"1,5\" is not a number for it (it takes a number, 0 to 2)"},
    };
    for (const Case& c : cases) {
        writeFile(file, std::string("<settings><value path=\"") + c.path + "\">" + c.value +
                            "</value></settings>");
        Panels panels;
        // Both controls start at 1, so an expected 1 means the value was skipped. The accepted
        // values in the table give 0, 4 or 6.
        panels.inputMode = 1;
        panels.transmission = 1.0f;
        problems.clear();
        // The load succeeds even when its only value is skipped, because the file itself could be
        // read.
        ASSERT_TRUE(panels.control.loadFromFile(path()));
        const float value = std::string(c.path) == "Input mode" ? float(panels.inputMode)
                                                                : float(panels.transmission);
        EXPECT_EQ(value, c.expected) << c.path << "=" << c.value;
        if (c.skipped) {
            ASSERT_EQ(problems.size(), 1u) << c.value;
            EXPECT_NE(problems[0].find(c.skipped), std::string::npos) << problems[0];
        } else {
            // The message is put together only if the check fails, and then the list has a first
            // entry to show.
            EXPECT_TRUE(problems.empty()) << c.value << ": " << problems[0];
        }
    }
}

// What is not a file is refused at once, however it is reached: reading a pipe with no
// writer would wait forever.
TEST_F(SettingsTest, WhatIsNotAFileOrTooLargeIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo((folder / "pipe.xml").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.xml");
    fs::create_symlink("pipe.xml", folder / "link-to-pipe.xml");
    writeFile(folder / "huge.xml", "<settings>");
    // Growing a file this way fills it with zero bytes, so one byte over the limit is reached
    // without writing megabytes of text.
    fs::resize_file(folder / "huge.xml", maxSettingsFileBytes + 1);
    writeFile(folder / "limit.xml", "<settings><value path=\"Input mode\">3</value></settings>");
    // Exactly the limit is still accepted, which together with huge.xml pins the border to a
    // single byte.
    fs::resize_file(folder / "limit.xml", maxSettingsFileBytes); // the parser stops at the NULs
    struct Case {
        const char* name;
        SettingsStatus status;
        const char* says;
    };
    const Case cases[] = {
        {"pipe.xml", SettingsStatus::notAFile, "is a named pipe, not a file"},
        {"link-to-pipe.xml", SettingsStatus::notAFile, "is a named pipe, not a file"},
        {"folder.xml", SettingsStatus::notAFile, "is a folder, not a file"},
        {"huge.xml", SettingsStatus::tooLarge, "more than a settings file may (8.0 MB)"},
        {"limit.xml", SettingsStatus::ok, ""},
    };
    for (const Case& c : cases) {
        const std::string name = (folder / c.name).string();
        // Read on another thread, so a read that blocks on the pipe fails the test after 30
        // seconds and does not hang it.
        auto reading = std::async(std::launch::async, [&] { return readSettingsFile(name); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Give the stuck reader a writer, so the test can end.
            const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
            // Once a writer has opened and closed the pipe, the reader sees the end of the data
            // and returns. The future from std::async waits for its thread when destroyed, so
            // leaving the test without this would hang.
            if (fd >= 0) ::close(fd);
            FAIL() << c.name << ": the read waits";
        }
        const SettingsRead read = reading.get();
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_NE(read.problem.find(c.says), std::string::npos) << c.name << ": " << read.problem;

        Panels panels;
        problems.clear();
        // Saving has to read the existing file before it can merge, so it is refused for the same
        // names the read refuses.
        EXPECT_EQ(panels.control.saveToFile(name), c.status == SettingsStatus::ok) << c.name;
        if (c.status == SettingsStatus::ok) continue;
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_NE(problems[0].find("the file was left as it is"), std::string::npos) << problems[0];
    }
    // Neither the oversized file nor the pipe was replaced by the refused saves.
    EXPECT_EQ(fs::file_size(folder / "huge.xml"), maxSettingsFileBytes + 1);
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.xml"));
}

// Loading says what it did: one line, whether anything matched, and the values under a
// panel's groups that found no control (records of a longer chain).
TEST_F(SettingsTest, LoadSaysWhatItDidInOneLineEach) {
    std::vector<std::string> notices;
    // Two lists in place of the fixture's one, since this test also needs the notices that
    // collect() drops.
    struct Sink {
        std::vector<std::string>* notices;
        std::vector<std::string>* problems;
    } sink{&notices, &problems};
    ofSetLogSink(
        [](ofLogLevel level, const std::string& line, void* user) {
            auto* s = static_cast<Sink*>(user);
            (level >= OF_LOG_WARNING ? s->problems : s->notices)->push_back(line);
        },
        &sink);
    writeFile(file, "<settings>"
                    "<value path=\"Effect-chain/0 - XOR/Value\">9</value>"
                    "<value path=\"Effect-chain/4 - AND/Value\">1</value>"
                    "<value path=\"Effect-chain/5 - OR/Value\">1</value>"
                    "<value path=\"Input mode\">2</value>"
                    "</settings>");
    Panels panels;
    // Loading both panels in one call gives one notice for the file, not one for each panel.
    ASSERT_TRUE(ofLoadSettingsInto(path(), {&panels.control, &panels.chain}));
    EXPECT_EQ(panels.xorValue.get(), 9);
    EXPECT_EQ(panels.inputMode, 2);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "[notice] Settings loaded from " + path());
    ASSERT_EQ(problems.size(), 1u);
    // The line gives the count and only the first path, so a long chain of unmatched records does
    // not flood the log.
    EXPECT_NE(problems[0].find("2 values in " + path() +
                               " had no control to apply to, the first \"Effect-chain/4 - AND/Value\""),
              std::string::npos) << problems[0];

    // The control panel alone: the chain's values are not its business.
    notices.clear();
    problems.clear();
    // This panel has no "Effect-chain" group, so the entries below that name are not reported as
    // unmatched.
    ASSERT_TRUE(panels.control.loadFromFile(path()));
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(problems.empty()) << problems[0];

    notices.clear();
    // The label differs from "Input mode" by one letter. The file can be read, so the call still
    // returns true, but a warning takes the place of the usual notice.
    writeFile(file, "<settings><value path=\"Input mood\">2</value></settings>");
    ASSERT_TRUE(ofLoadSettingsInto(path(), {&panels.control, &panels.chain}));
    EXPECT_TRUE(notices.empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0],
              "[warning] Settings: nothing in " + path() + " matched a control; nothing was changed");
}

TEST(DataPath, RelativeNamesLiveInDataBesideTheExecutable) {
    // On Linux this link names the running program, so the expected folder does not depend on
    // where the test was started.
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(ofDataFolder(), (executable.parent_path() / "data").string());
    EXPECT_EQ(ofToDataPath("settings.xml"),
              (executable.parent_path() / "data" / "settings.xml").string());
    // An absolute path is passed through unchanged.
    EXPECT_EQ(ofToDataPath("/tmp/elsewhere.xml"), "/tmp/elsewhere.xml");
}

TEST(DataPath, HeaderSaveMakesTheDataFolderAndLoadReadsItBack) {
    const fs::path data = ofDataFolder();
    // Remembered so the folder is removed at the end only if this test caused it to be made.
    const bool existed = fs::exists(data);
    const fs::path file = data / "gui-settings-test.xml";
    fs::remove(file);
    {
        Panels panels;
        // Set up again only to change the file name. The controls added by the constructor stay in
        // the panel, or there would be nothing to save.
        panels.control.setup("", file.filename().string(), 0, 0);
        panels.inputMode = 2;
        ASSERT_TRUE(panels.control.saveSettings());
    }
    // New panels start at input mode 0, so the 2 checked below must come from the file.
    Panels panels;
    panels.control.setup("", file.filename().string(), 0, 0);
    ASSERT_TRUE(panels.control.loadSettings());
    EXPECT_EQ(panels.inputMode, 2);
    fs::remove(file);
    if (!existed) fs::remove(data);
}

} // namespace
