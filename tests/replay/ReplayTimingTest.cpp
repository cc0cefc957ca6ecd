// A replay with the performance's own sound and timing, on real files and a real window: a
// headless render to a song, journaled, replays to the same frames with the song in its
// recording and the analysis's values in its journal; a window performance held up half-way
// replays headless with the same gap, every frame at its journaled time; a window replay
// records the journaled song where it was, and answers OSC with the values its frame read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "JournalFiles.h"
#include "MediaProbe.h"
#include "OscClient.h"
#include "WindowTestSupport.h"
#include "audio/AudioValues.h"
#include "audio/TestSound.h"
#include "ofRecordFile.h"
#include "replay/JournalFormat.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct JournaledFrame {
    int64_t nanoseconds = 0;
    uint32_t soundFrames = 0;
    std::vector<uint64_t> values; // empty when they did not change
};

// Every frame record of a journal, through the program's own reader and format.
std::vector<JournaledFrame> journaledFrames(const std::string& folder, replay::JournalHeader* header) {
    ofRecordFileReader reader;
    std::string problem;
    std::vector<JournaledFrame> frames;
    if (!reader.open(folder + "/" + replay::journalFileName, &problem)) return frames;
    std::vector<uint8_t> meta, data;
    bool newer = false;
    if (reader.next(&meta, &data, false, size_t(1) << 30, &problem) != ofRecordFileReader::Read::record ||
        !replay::decodeHeader(meta, header, &newer, &problem)) {
        return frames;
    }
    std::vector<uint32_t> words;
    std::vector<uint64_t> values;
    while (reader.next(&meta, &data, false, size_t(1) << 30, &problem) == ofRecordFileReader::Read::record) {
        replay::FrameMeta frame;
        if (!replay::decodeFrame(meta, &frame, &words, &problem, &values)) break;
        JournaledFrame kept;
        kept.nanoseconds = frame.nanoseconds;
        kept.soundFrames = frame.soundFrames;
        if (frame.values) kept.values.assign(frame.values, frame.values + replay::soundValueWords);
        frames.push_back(kept);
    }
    return frames;
}

// The analysis's values frame `at` read: the last ones journaled at or before it.
std::vector<uint64_t> valuesAt(const std::vector<JournaledFrame>& frames, size_t at) {
    std::vector<uint64_t> values;
    for (size_t i = 0; i <= at && i < frames.size(); ++i)
        if (!frames[i].values.empty()) values = frames[i].values;
    return values;
}

double doubleOf(uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double firstLoud(const std::vector<float>& sound) {
    for (size_t i = 0; i < sound.size(); ++i)
        if (std::fabs(sound[i]) > 0.1f) return double(i) / 48000;
    return -1;
}

class ReplayTiming : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.path(name); }

    static void expectRun(const std::vector<std::string>& argv) {
        testsupport::Process run(argv, "");
        EXPECT_EQ(run.wait(180s), 0) << run.err();
    }

    // A headless performance of `seconds` on the test picture in input mode 6 to a song of
    // silence with a tone from 1 s to `seconds` - 0.5, journaled with its sound into `journal`.
    void journalSong(const std::string& journal, double seconds) {
        std::vector<float> song = testsound::noiseFloor(seconds, 44100);
        testsound::addTone(&song, 44100, 440, 1.0, seconds - 1.5);
        testsound::writeWav(path("song.wav"), song, 44100, 2);
        expectRun({KELVANE_BINARY, "--headless", "--source", "test", "--frames", std::to_string(int(seconds * 60)),
                   "--set", "Input mode=6", "--audio", path("song.wav"), "--journal", journal});
    }

    testsupport::TestFolder dir_{"replaytiming"};
};

TEST_F(ReplayTiming, AJournaledRenderReplaysWithItsSongAndTheSameFrames) {
    // 2 s of song, its tone from 1 s; a clip of 3 s at 30 frames a second.
    std::vector<float> song = testsound::noiseFloor(2.0, 44100);
    testsound::addTone(&song, 44100, 440, 1.0, 1.0);
    testsound::writeWav(path("song.wav"), song, 44100, 2);
    ASSERT_TRUE(testsupport::runPipeline("videotestsrc num-buffers=90 pattern=ball ! "
                                         "video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! "
                                         "x264enc ! mp4mux ! filesink location=" + path("clip.mp4")));
    std::ofstream(path("show.xml")) << "<preset>\n"
                                       "  <control address=\"/kelvane/input-mode\" value=\"6\"/>\n"
                                       "  <chain/>\n"
                                       "  <route source=\"/kelvane/audio/level\" "
                                       "address=\"/kelvane/initialization\" depth=\"12\"/>\n"
                                       "</preset>\n";
    expectRun({KELVANE_BINARY, "--headless", "--source", path("clip.mp4"), "--audio", path("song.wav"), "--preset",
               path("show.xml"), "--journal", path("show"), "--record", path("live.rgb")});
    expectRun({KELVANE_BINARY, "--replay", path("show"), "--headless", "--record", path("replay.rgb")});
    expectRun({KELVANE_BINARY, "--replay", path("show"), "--headless", "--record", path("replay.mp4")});
    expectRun({KELVANE_BINARY, "--replay", path("show"), "--headless", "--record", path("again.mp4")});

    const std::string live = testsupport::readFile(path("live.rgb"));
    ASSERT_EQ(live.size(), size_t(512) * 384 * 3 * 90);
    EXPECT_TRUE(live == testsupport::readFile(path("replay.rgb"))) << "the replayed frames differ";
    EXPECT_TRUE(testsupport::readFile(path("replay.mp4")) == testsupport::readFile(path("again.mp4")))
        << "two replays differ";

    // The journal keeps the song as it came and the values each frame read.
    replay::JournalHeader header;
    const std::vector<JournaledFrame> frames = journaledFrames(path("show"), &header);
    ASSERT_EQ(frames.size(), 90u);
    EXPECT_EQ(header.soundRate, 48000);
    EXPECT_EQ(header.soundChannels, 2);
    size_t soundFrames = 0;
    double loudest = 0;
    for (const JournaledFrame& frame : frames) {
        soundFrames += frame.soundFrames;
        if (frame.values.empty()) continue;
        double level = 0;
        std::memcpy(&level, &frame.values[0], sizeof level);
        loudest = std::max(loudest, level);
    }
    EXPECT_NEAR(double(soundFrames) / 48000, 2.0, 0.1);
    EXPECT_GT(loudest, 0.2) << "the tone's level is in the journal";
    EXPECT_TRUE(frames[0].values.size() == replay::soundValueWords);

    // The replay's recording carries the song where it was.
    const testsupport::MediaProbe probe = testsupport::probeMedia(path("replay.mp4"));
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.frames, 90);
    EXPECT_NE(probe.soundCaps.find("audio/mpeg"), std::string::npos) << probe.soundCaps;
    EXPECT_NEAR(probe.soundSeconds(), 2.0, 0.05);
    EXPECT_NEAR(firstLoud(probe.sound), 1.0, 0.03);
}

// A window run whose frames stop for a while (the process held up, as a loaded machine or a
// stalled camera would): the headless replay stamps every frame with its journaled time, so
// the gap is in the video, not spread to the source's rate.
TEST_F(ReplayTiming, AWindowPerformanceReplaysWithItsOwnTiming) {
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    testsupport::Process run({KELVANE_BINARY, "--source", "test", "--stats", "--journal", path("show"), "--data",
                              path("data")},
                             x.name());
    // Frames counted from the stats lines, a second apart: a slow machine (or the sanitizers)
    // makes few a second.
    const auto frames = [&] { return replaytest::framesProcessed(run.out()); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() >= 12; }, 120s)) << run.err();
    ::kill(run.pid(), SIGSTOP);
    std::this_thread::sleep_for(700ms); // the hold-up itself, not a wait for a condition
    ::kill(run.pid(), SIGCONT);
    const long after = frames();
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() >= after + 12; }, 120s));
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.err();

    replay::JournalHeader header;
    const std::vector<JournaledFrame> journaled = journaledFrames(path("show"), &header);
    ASSERT_GT(journaled.size(), 20u);
    double gap = 0;
    for (size_t i = 1; i < journaled.size(); ++i)
        gap = std::max(gap, double(journaled[i].nanoseconds - journaled[i - 1].nanoseconds) / 1e9);
    ASSERT_GT(gap, 0.6) << "the journal holds the hold-up";

    expectRun({KELVANE_BINARY, "--replay", path("show"), "--headless", "--record", path("replay.mkv")});
    const testsupport::MediaProbe probe = testsupport::probeMedia(path("replay.mkv"));
    EXPECT_EQ(probe.error, "");
    ASSERT_EQ(probe.frameSeconds.size(), journaled.size());
    for (size_t i = 0; i < journaled.size(); ++i) {
        EXPECT_NEAR(probe.frameSeconds[i] - probe.frameSeconds[0], double(journaled[i].nanoseconds) / 1e9, 0.0015)
            << "frame " << i;
    }
}

// A window replay's --record carries the journaled sound as a take would: all of it, the tone
// where it was. (The window may drop frames; the sound comes whole with the journal.)
TEST_F(ReplayTiming, AWindowReplayRecordsTheJournaledSound) {
    journalSong(path("show"), 2.5);
    replay::JournalHeader header;
    const std::vector<JournaledFrame> frames = journaledFrames(path("show"), &header);
    ASSERT_EQ(frames.size(), 150u);
    size_t soundFrames = 0;
    for (const JournaledFrame& frame : frames) soundFrames += frame.soundFrames;
    ASSERT_GT(soundFrames, 48000u * 2);

    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    testsupport::Process run({KELVANE_BINARY, "--replay", path("show"), "--record", path("replay.mp4")}, x.name());
    ASSERT_EQ(run.wait(180s), 0) << run.err(); // the replay ends with its journal
    const testsupport::MediaProbe probe = testsupport::probeMedia(path("replay.mp4"));
    EXPECT_EQ(probe.error, "");
    EXPECT_GT(probe.frames, 0);
    EXPECT_LE(probe.frames, 150);
    EXPECT_NE(probe.soundCaps.find("audio/mpeg"), std::string::npos) << probe.soundCaps;
    EXPECT_NEAR(probe.soundSeconds(), double(soundFrames) / 48000, 0.05);
    EXPECT_NEAR(firstLoud(probe.sound), 1.0, 0.03);
}

// With --osc a window replay answers queries with the values the journal holds for the frame it
// shows (paused here, so the frame is known), and a message that sets something takes over, as
// a key does: it acts, and the frames go on live.
TEST_F(ReplayTiming, AWindowReplayAnswersOscWithItsJournaledValuesAndASetTakesOver) {
    journalSong(path("show"), 6.0);
    replay::JournalHeader header;
    const std::vector<JournaledFrame> frames = journaledFrames(path("show"), &header);
    ASSERT_EQ(frames.size(), 360u);

    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    const int port = testsupport::freeUdpPort();
    testsupport::Process run({KELVANE_BINARY, "--replay", path("show"), "--source", "test", "--stats", "--osc",
                              std::to_string(port), "--data", path("data")},
                             x.name());
    testsupport::OscClient client;
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", 60s);
    ASSERT_NE(window, 0u) << run.err();
    // Paused once the tone is heard, so the values are not the silence's.
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.number(port, "/kelvane/audio/level", 1s) > 0.1; }, 120s))
        << run.out() << run.err();
    ASSERT_TRUE(xdo.key(window, "space"));
    // Paused: a whole second passes with no frame.
    const int before = replaytest::countOf(run.out(), "[notice] stats: ");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return replaytest::aSecondWithoutFramesAfter(run.out(), before); },
        120s))
        << run.out();
    ASSERT_EQ(replaytest::countOf(run.out(), "taken over"), 0) << "the replay ended before the pause";
    std::vector<double> answers;
    for (size_t i = 0; i < audio::VALUE_COUNT; ++i) answers.push_back(client.number(port, audio::audioValueAddress(i)));
    const double onsets = client.number(port, "/kelvane/audio/onsets");
    const double beats = client.number(port, "/kelvane/audio/beats");
    EXPECT_EQ(client.number(port, "/kelvane/input-mode"), 6) << "the panels follow the journal";

    client.sendInt(port, "/kelvane/input-mode", 2);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return replaytest::countOf(run.out(), "replay taken over after frame ") == 1; }, 60s))
        << run.out();
    const long played = replaytest::numberAfter(run.out(), "replay taken over after frame ");
    ASSERT_GT(played, 0);
    ASSERT_LE(played, 360);
    EXPECT_EQ(client.number(port, "/kelvane/input-mode"), 2) << "the message that took over acts";

    // The frame shown is the last one played: its values, as the journal holds them.
    const std::vector<uint64_t> journaled = valuesAt(frames, size_t(played - 1));
    ASSERT_EQ(journaled.size(), replay::soundValueWords);
    EXPECT_GT(doubleOf(journaled[audio::LEVEL]), 0.1);
    for (size_t i = 0; i < audio::VALUE_COUNT; ++i) {
        EXPECT_EQ(float(answers[i]), float(doubleOf(journaled[i])))
            << audio::audioValueAddress(i) << " at frame " << played - 1;
    }
    EXPECT_EQ(onsets, doubleOf(journaled[audio::VALUE_COUNT]));
    EXPECT_EQ(beats, doubleOf(journaled[audio::VALUE_COUNT + 1]));

    ASSERT_TRUE(xdo.key(window, "Escape"));
    EXPECT_EQ(run.wait(60s), 0) << run.err();
}

} // namespace
