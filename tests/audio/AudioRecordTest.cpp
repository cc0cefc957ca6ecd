// The sound in the recordings, with the built program on real files: a headless render of a
// clip to a song carries the song in the forms that hold sound, placed in time with the
// frames and cut at the video's end, and the same command line writes the same bytes; an F9
// take in a real window under Xvfb carries the sound input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "WindowTestSupport.h"
#include "audio/TestSound.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The clip: 90 frames at 30 per second, 3 s.
constexpr int clipFrames = 90;
constexpr double clipSeconds = 3.0;
// The song's tone starts here; before it, a faint noise floor.
constexpr double toneFrom = 1.0;

class AudioRecord : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return folder.path(name); }

    // A song of `seconds`: silent until toneFrom, then a 440 Hz tone; 44.1 kHz stereo.
    std::string song(const std::string& name, double seconds) const {
        std::vector<float> sound = testsound::noiseFloor(seconds, 44100);
        testsound::addTone(&sound, 44100, 440, toneFrom, seconds - toneFrom);
        testsound::writeWav(path(name), sound, 44100, 2);
        return path(name);
    }

    std::string clip() const {
        const std::string file = path("clip.mp4");
        if (!fs::exists(file)) {
            EXPECT_TRUE(testsupport::runPipeline(
                "videotestsrc num-buffers=" + std::to_string(clipFrames) +
                " pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! x264enc ! "
                "mp4mux ! filesink location=" + file));
        }
        return file;
    }

    // The music-video command line: the picture follows the song's level.
    std::string render(const std::string& songFile, const std::string& record) const {
        std::ofstream(path("show.xml")) << "<preset>\n"
                                           "  <control address=\"/kelvane/input-mode\" value=\"6\"/>\n"
                                           "  <chain/>\n"
                                           "  <route source=\"/kelvane/audio/level\" "
                                           "address=\"/kelvane/initialization\" depth=\"12\"/>\n"
                                           "</preset>\n";
        testsupport::Process run({KELVANE_BINARY, "--headless", "--source", clip(), "--audio", songFile, "--preset",
                                  path("show.xml"), "--record", path(record), "--data", path("data")},
                                 "");
        EXPECT_EQ(run.wait(180s), 0) << run.err();
        EXPECT_EQ(run.err(), "");
        return testsupport::readFile(path(record));
    }

    testsupport::TestFolder folder{"audio-record"};
};

// Seconds into the sound where it first gets loud.
double firstLoud(const std::vector<float>& sound) {
    for (size_t i = 0; i < sound.size(); ++i)
        if (std::fabs(sound[i]) > 0.1f) return double(i) / 48000;
    return -1;
}

struct Form {
    const char* extension;
    const char* soundCaps; // "" for pictures only
};

class AudioRecordForms : public AudioRecord, public ::testing::WithParamInterface<Form> {};

TEST_P(AudioRecordForms, TheRenderCarriesTheSongInTimeAndRepeatsByteForByte) {
    const Form form = GetParam();
    const std::string ext = form.extension;
    const std::string shortSong = song("short.wav", 2.0); // ends before the clip
    const std::string longSong = song("long.wav", 5.0);   // goes on after it
    const std::string first = render(shortSong, "first." + ext);
    const std::string second = render(shortSong, "second." + ext);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "two renders of one command line differ";
    const std::string cut = render(longSong, "cut." + ext);
    if (*form.soundCaps == '\0') {
        if (ext == "rgb") EXPECT_EQ(first.size(), size_t(512) * 384 * 3 * clipFrames);
        else EXPECT_EQ(testsupport::probeMedia(path("first." + ext)).soundCaps, "");
        return;
    }
    const testsupport::MediaProbe probe = testsupport::probeMedia(path("first." + ext));
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.frames, clipFrames);
    EXPECT_NE(probe.soundCaps.find(form.soundCaps), std::string::npos) << probe.soundCaps;
    EXPECT_EQ(probe.soundChannels, 2);
    // The song's length; its tone where it is in the song (an encoder frame of slack).
    EXPECT_NEAR(probe.soundSeconds(), 2.0, 0.05);
    EXPECT_NEAR(firstLoud(probe.sound), toneFrom, 0.03);
    // A song longer than the clip ends with the video.
    const testsupport::MediaProbe cutProbe = testsupport::probeMedia(path("cut." + ext));
    EXPECT_NEAR(cutProbe.soundSeconds(), clipSeconds, 0.05);
    EXPECT_NEAR(firstLoud(cutProbe.sound), toneFrom, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Forms, AudioRecordForms,
                         ::testing::Values(Form{"mp4", "audio/mpeg"}, Form{"webm", "audio/x-opus"},
                                           Form{"mkv", "audio/x-opus"}, Form{"avi", ""}, Form{"rgb", ""}),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.extension);
                         });

// F9 in a real window with --audio FILE: the take carries the file's sound as it played.
TEST_F(AudioRecord, AnF9TakeInAWindowCarriesTheSoundInput) {
    testsupport::XvfbDisplay x(1024, 768);
    ASSERT_TRUE(x.ok());
    std::vector<float> tone(size_t(60 * 44100), 0.0f);
    testsound::addTone(&tone, 44100, 440, 0, 60);
    testsound::writeWav(path("tone.wav"), tone, 44100, 1);
    std::ofstream(path("grey.rgb"), std::ios::binary) << std::string(size_t(512) * 384 * 3 * 2, char(90));
    testsupport::Process app({KELVANE_BINARY, "--source", path("grey.rgb"), "--audio", path("tone.wav"),
                              "--record-dir", path("takes"), "--data", path("data")},
                             x.name());
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", 30s);
    ASSERT_NE(window, 0u) << app.err();
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.out().find("audio: analysing") != std::string::npos; }, 30s))
        << app.out() << app.err();
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.out().find("recording a take to") != std::string::npos; },
                                       30s));
    const auto started = std::chrono::steady_clock::now();
    testsupport::waitUntil([&] { return std::chrono::steady_clock::now() - started > 3s; }, 10s);
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.out().find(" finished: ") != std::string::npos; }, 60s))
        << app.out() << app.err();
    ASSERT_TRUE(xdo.key(window, "Escape"));
    EXPECT_EQ(app.wait(30s), 0) << app.err();

    std::vector<std::string> takes;
    for (const auto& entry : fs::directory_iterator(path("takes"))) takes.push_back(entry.path().string());
    ASSERT_EQ(takes.size(), 1u);
    const testsupport::MediaProbe probe = testsupport::probeMedia(takes[0]);
    EXPECT_EQ(probe.error, "");
    EXPECT_NE(probe.soundCaps.find("audio/mpeg"), std::string::npos) << probe.soundCaps;
    // As long as the pictures (the sound that had not come by the last frame aside), and the
    // tone, not silence, from its first half second on.
    EXPECT_NEAR(probe.soundSeconds(), probe.seconds, 0.6);
    double energy = 0;
    size_t counted = 0;
    for (size_t i = 24000; i < probe.sound.size(); ++i, ++counted) energy += double(probe.sound[i]) * probe.sound[i];
    ASSERT_GT(counted, 24000u);
    EXPECT_NEAR(std::sqrt(energy / double(counted)), 0.5 / std::sqrt(2.0), 0.08);
}

} // namespace
