// Headless journals and their replays: the same frames bit for bit, a journal cut at a random
// byte, a disk that fills under the journal, damaged journals and refused command lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "JournalFiles.h"
#include "Process.h"
#include "TmpfsMount.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using replaytest::countOf;

constexpr size_t frameBytes = 512 * 384 * 3;
constexpr const char* journalFile = "/kelvane.journal";

class Replay : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.path(name); }

    static testsupport::CommandResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KELVANE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runCommand(argv, "", 120s);
    }

    // A headless performance with changes at start and a clear: its journal and its pictures.
    void perform(const std::string& journal, const std::string& live) {
        const auto result = run({"--headless", "--source", "test", "--frames", "40", "--keys", "xmlr", "--set",
                                 "Input mode=6", "--set", "Transmission=0.9", "--set",
                                 "Effect-chain/0 - XOR/Value=77", "--journal", journal, "--record", live});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(replaytest::numberAfter(result.out, "journal " + journal + " finished: "), 40) << result.out;
    }

    testsupport::TestFolder dir_{"replay"};
};

TEST_F(Replay, AHeadlessReplayGivesTheLiveFramesBitForBit) {
    perform(path("j"), path("live.rgb"));
    const auto result = run({"--replay", path("j"), "--headless", "--record", path("replay.rgb")});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string live = testsupport::readFile(path("live.rgb"));
    ASSERT_EQ(replaytest::frameCount(live, frameBytes), 40u);
    EXPECT_TRUE(testsupport::readFile(path("replay.rgb")) == live) << "the replay differs from the live frames";
    // The journal's own file, named instead of its folder, plays the same.
    const auto byFile = run({"--replay", path("j") + journalFile, "--headless", "--record", path("again.rgb")});
    ASSERT_EQ(byFile.status, 0) << byFile.err;
    EXPECT_TRUE(testsupport::readFile(path("again.rgb")) == live);
}

// A journal the version before wrote (no sound in its header) plays as it did: made here from
// a journal of this version by taking the sound's two words out of the header record.
TEST_F(Replay, AJournalOfThePreviousVersionStillPlays) {
    perform(path("j"), path("live.rgb"));
    std::string bytes = testsupport::readFile(path("j") + journalFile);
    const size_t meta = replaytest::recordHeaderBytes;
    ASSERT_EQ(bytes[meta + 8], 2) << "this version writes version 2";
    // After the mark (8), the version, width, height and rate (4 words): the sound's two words.
    bytes.erase(meta + 8 + 4 * 5, 8);
    bytes[meta + 8] = 1;
    const uint32_t metaSize = uint32_t(uint8_t(bytes[4])) | uint32_t(uint8_t(bytes[5])) << 8 |
                              uint32_t(uint8_t(bytes[6])) << 16 | uint32_t(uint8_t(bytes[7])) << 24;
    for (int i = 0; i < 4; ++i) bytes[4 + i] = char(((metaSize - 8) >> (8 * i)) & 0xFF);
    replaytest::resealRecord(&bytes, 0);
    fs::create_directories(path("old"));
    testsupport::writeFile(path("old") + journalFile, bytes);
    const auto result = run({"--replay", path("old"), "--headless", "--record", path("replay.rgb")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(testsupport::readFile(path("replay.rgb")) == testsupport::readFile(path("live.rgb")));
}

// A crash, a kill or a power cut leaves the file cut at any byte: it plays up to its last
// whole frame, and those frames are the live ones.
TEST_F(Replay, AJournalCutAtARandomBytePlaysUpToItsLastWholeFrame) {
    perform(path("j"), path("live.rgb"));
    const std::string whole = testsupport::readFile(path("j") + journalFile);
    const std::string live = testsupport::readFile(path("live.rgb"));
    const std::vector<size_t> ends = replaytest::recordEnds(whole);
    ASSERT_EQ(ends.size(), 41u); // the header and 40 frames
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Random cuts, and the edges: inside the header, inside the first frame, one byte short.
    std::vector<size_t> cuts{ends[0] - 3, ends[0] + 25, whole.size() - 1};
    for (int i = 0; i < 3; ++i) cuts.push_back(std::uniform_int_distribution<size_t>(0, whole.size() - 1)(random));
    int n = 0;
    for (const size_t cut : cuts) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", cut at byte " + std::to_string(cut));
        const std::string folder = path("cut" + std::to_string(++n));
        fs::create_directories(folder);
        testsupport::writeFile(folder + journalFile, whole.substr(0, cut));
        size_t frames = 0;
        for (size_t k = 1; k < ends.size(); ++k)
            if (ends[k] <= cut) frames = k;
        const std::string out = folder + "/replay.rgb";
        const auto result = run({"--replay", folder, "--headless", "--record", out});
        EXPECT_EQ(countOf(result.err, "\n"), 1) << result.err; // one line either way
        if (frames == 0) {
            EXPECT_EQ(result.status, 2) << result.err;
            EXPECT_NE(result.err.find("holds no whole frame"), std::string::npos) << result.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("cut short"), std::string::npos) << result.err;
        const std::string replayed = testsupport::readFile(out);
        EXPECT_EQ(replaytest::frameCount(replayed, frameBytes), frames);
        EXPECT_TRUE(replayed == live.substr(0, frames * frameBytes)) << "the frames before the cut differ";
    }
}

// A disk that fills under the journal ends it with one line at its last whole frame; the run
// goes on to its end (status 1, as for a failed take), and the journal plays.
TEST_F(Replay, AFullDiskEndsTheJournalAndTheRunGoesOn) {
    const std::string disk = path("disk");
    fs::create_directories(disk);
    testsupport::TmpfsMount mount(disk, "2m");
    if (!mount.ok()) GTEST_SKIP() << mount.why();
    const auto result = run({"--headless", "--source", "test", "--frames", "200", "--keys", "x", "--journal",
                             disk + "/j", "--record", path("live.rgb")});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(countOf(result.err, "[error] "), 1) << result.err;
    EXPECT_EQ(countOf(result.err, "No space left on device"), 1) << result.err;
    const long kept = replaytest::numberAfter(result.err, "No space left on device; it replays ");
    EXPECT_GT(kept, 0) << result.err;
    const std::string live = testsupport::readFile(path("live.rgb"));
    EXPECT_EQ(replaytest::frameCount(live, frameBytes), 200u) << "the run stopped with the journal";
    // The file ends on a whole record: it plays without a cut, every frame it says it holds.
    const auto replayed = run({"--replay", disk + "/j", "--headless", "--record", path("replay.rgb")});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.err.find("cut short"), std::string::npos) << replayed.err;
    const std::string frames = testsupport::readFile(path("replay.rgb"));
    EXPECT_EQ(replaytest::frameCount(frames, frameBytes), static_cast<size_t>(kept));
    EXPECT_TRUE(frames == live.substr(0, frames.size()));
}

// Each damage gets one line and status 2, and nothing is written.
TEST_F(Replay, ADamagedJournalIsRefusedWithOneLine) {
    perform(path("j"), path("live.rgb"));
    const std::string whole = testsupport::readFile(path("j") + journalFile);
    const std::vector<size_t> ends = replaytest::recordEnds(whole);
    ASSERT_GE(ends.size(), 3u);
    struct Case {
        const char* name;
        std::string bytes;                // the journal's file; empty with `noFile`
        std::vector<std::string> options; // more options
        std::string says;
        bool noFile = false;
    };
    std::string altered = whole;
    altered[ends[1] + (ends[2] - ends[1]) / 2] ^= 0x10; // inside the second frame's picture
    std::string newer = whole;
    newer[replaytest::recordHeaderBytes + 8] = 3; // the version, after the 8-byte mark
    replaytest::resealRecord(&newer, 0);
    std::string swapped = whole.substr(0, ends[0]) + whole.substr(ends[1], ends[2] - ends[1]) +
                          whole.substr(ends[0], ends[1] - ends[0]) + whole.substr(ends[2]);
    std::string headerless = whole.substr(ends[0]);
    // A take journal's start parts (the field before its first frame), made from frame 1's
    // record: one after a frame, one in the wrong order, and a start cut short.
    const auto start = [&](uint32_t part) { return replaytest::asStartRecord(whole, ends[0], ends[1], part); };
    std::string startAfterFrame = whole.substr(0, ends[1]) + start(0) + whole.substr(ends[1]);
    std::string startMisordered = whole.substr(0, ends[0]) + start(1) + whole.substr(ends[0]);
    std::string startShort = whole.substr(0, ends[0]);
    for (uint32_t part = 0; part < 3; ++part) startShort += start(part);
    startShort += whole.substr(ends[0]);
    const size_t startBytes = start(0).size();
    const std::vector<Case> cases{
        {"altered", altered, {}, "the journal is damaged at byte " + std::to_string(ends[1]) + " (frame 1)"},
        {"newer", newer, {}, "written by a newer version (journal version 3; this program reads 2)"},
        {"other size", whole, {"--size", "640x480"}, "the journal was played at 512x384, not at --size 640x480"},
        {"frames swapped", swapped, {}, "frames out of order"},
        {"no header", headerless, {}, "no journal mark"},
        {"start after a frame", startAfterFrame, {}, "damaged at byte " + std::to_string(ends[1]) + ": a start record out of place"},
        {"start out of order", startMisordered, {}, "damaged at byte " + std::to_string(ends[0]) + ": a start record out of place"},
        {"start cut short", startShort, {}, "damaged at byte " + std::to_string(ends[0] + 3 * startBytes) + ": its start is incomplete"},
        {"text", "not a journal at all, just words\n", {}, "no record where one should begin"},
        {"empty", "", {}, "the journal holds no whole frame"},
        {"missing", "", {}, "cannot read", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = path(std::string("damaged-") + c.name);
        fs::create_directories(folder);
        if (!c.noFile) testsupport::writeFile(folder + journalFile, c.bytes);
        const std::string out = folder + "/replay.rgb";
        std::vector<std::string> args{"--replay", folder, "--headless", "--record", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = run(args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(countOf(result.err, "\n"), 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), c.noFile ? 0 : 1);
    }
}

// Command lines that would lose a journal or change a replay's frames stop at once.
TEST_F(Replay, CommandLinesThatCannotWorkStopBeforeAnything) {
    perform(path("j"), path("live.rgb"));
    const std::string before = testsupport::readFile(path("j") + journalFile);
    testsupport::writeFile(path("file"), "x");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases{
        {{"--headless", "--source", "test", "--frames", "5", "--journal", path("j")}, "already holds a journal"},
        {{"--headless", "--source", "test", "--frames", "5", "--journal", path("file")}, "is not a folder"},
        {{"--headless", "--source", "test", "--frames", "5", "--journal", path("no/such/j")}, "does not exist"},
        {{"--headless", "--replay", path("j"), "--source", "test"}, "--source cannot be used with it"},
        {{"--headless", "--replay", path("j"), "--set", "Input mode=2"}, "--set cannot be used with it"},
        {{"--headless", "--replay", path("j"), "--journal", path("k")}, "--journal cannot be used with it"},
        {{"--headless", "--replay", path("j"), "--osc", "9"}, "live control cannot be used with it"},
        {{"--replay", path("j"), "--osc", "9", "--midi"}, "live control cannot be used with it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto result = run(c.args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(countOf(result.err, "\n"), 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_TRUE(testsupport::readFile(path("j") + journalFile) == before);
    EXPECT_FALSE(fs::exists(path("k")));
    EXPECT_FALSE(fs::exists(path("no")));
}

} // namespace
