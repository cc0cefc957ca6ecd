// Headless, modulation runs on the frame clock: the same command line with a preset whose
// routes follow LFOs of every kind and the beat gives the same bytes every run, and the routes
// change the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "WindowTestSupport.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One recorded picture is 512 by 384 with three bytes a pixel, 589,824 bytes, so picture n starts
// at byte n * frameBytes of a recording.
constexpr size_t frameBytes = size_t(512) * 384 * 3;
// Has to reach past the first beat and the morph it starts: 30 pictures before the beat at 120
// BPM, then 10 for a quarter beat, which takes 7.5 frames.
constexpr int frames = 40;

// Goes inside the preset element. The last route needs the chain's record 0, which presetText
// writes in either case. At 140 BPM half a beat is about 13 frames, so LFO 3 takes new values
// within a run of 40.
const char* routes =
    "  <lfo number=\"1\" shape=\"sine\" rate=\"2\"/>\n"
    "  <lfo number=\"2\" shape=\"smooth-random\" rate=\"3\"/>\n"
    "  <lfo number=\"3\" shape=\"sample-hold\" beats=\"0.5\"/>\n"
    "  <tempo bpm=\"140\"/>\n"
    "  <route source=\"/kelvane/lfo/1\" address=\"/kelvane/transmission\" depth=\"0.3\"/>\n"
    "  <route source=\"/kelvane/lfo/2\" address=\"/kelvane/initialization\" depth=\"2\" offset=\"1\"/>\n"
    "  <route source=\"/kelvane/lfo/3\" address=\"/kelvane/distance\" depth=\"3\"/>\n"
    "  <route source=\"/kelvane/beat\" address=\"/kelvane/chain/0/value\" depth=\"40\"/>\n";

// Both variants share the same base values, so a difference between their pictures comes from the
// routes alone.
std::string presetText(bool withRoutes) {
    return std::string("<preset>\n"
                       "  <control address=\"/kelvane/input-mode\" value=\"6\"/>\n"
                       "  <control address=\"/kelvane/distance\" value=\"4\"/>\n"
                       "  <control address=\"/kelvane/transmission\" value=\"0.8\"/>\n"
                       "  <chain><record kind=\"xor\" channels=\"2\" value=\"5\"/></chain>\n") +
           (withRoutes ? routes : "") + "</preset>\n";
}

class RepeatableRender : public ::testing::Test {
  protected:
    // The recorded bytes of one run.
    std::string render(const std::string& name, bool withRoutes) {
        const fs::path preset = folder / (name + ".xml");
        const fs::path record = folder / (name + ".rgb");
        std::ofstream(preset) << presetText(withRoutes);
        testsupport::Process run({KELVANE_BINARY, "--headless", "--source", "test", "--frames",
                                  std::to_string(frames), "--preset", preset.string(), "--record",
                                  record.string()},
                                 "");
        EXPECT_EQ(run.wait(120s), 0) << run.err();
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; the tests check the size again before they compare.
        EXPECT_EQ(fs::file_size(record), frameBytes * frames);
        return testsupport::readFile(record.string());
    }
    testsupport::TestFolder folder{"render"};
};

// A morph to the next preset, started by a trigger on the first beat (frame 30 at 120 BPM)
// and lasting a quarter beat, runs on the frame clock too.
TEST_F(RepeatableRender, AMorphStartedByATriggerGivesTheSameBytes) {
    // Slot 1 must be on disk before the program starts. Its chain has the same shape as the start
    // preset's, one xor record, so the values glide instead of the chain switching at the end.
    fs::create_directories(folder / "data" / "presets");
    std::ofstream(folder / "data" / "presets" / "1.xml")
        << "<preset><control address=\"/kelvane/input-mode\" value=\"6\"/>"
           "<control address=\"/kelvane/distance\" value=\"9\"/><control address=\"/kelvane/transmission\" value=\"1.3\"/>"
           "<chain><record kind=\"xor\" channels=\"7\" value=\"200\"/></chain></preset>\n";
    // Hides the fixture's render: this one passes the data folder, and its flag adds the trigger
    // instead of the routes.
    const auto render = [&](const std::string& name, bool trigger) {
        const fs::path preset = folder / (name + ".xml");
        const fs::path record = folder / (name + ".rgb");
        std::string text = presetText(false);
        // With every 100 the trigger fires on beat 1 and next on beat 101, far beyond the run, so
        // one morph starts.
        if (trigger)
            text.insert(text.rfind("</preset>"), "  <trigger event=\"/kelvane/beat\" every=\"100\" "
                                                 "address=\"/kelvane/preset/next\" arg=\"0.25b\"/>\n");
        std::ofstream(preset) << text;
        testsupport::Process run({KELVANE_BINARY, "--headless", "--source", "test", "--frames", std::to_string(frames),
                                  "--data", (folder / "data").string(), "--preset", preset.string(), "--record",
                                  record.string()},
                                 "");
        EXPECT_EQ(run.wait(120s), 0) << run.err();
        // The line must appear with the trigger and be absent without it.
        EXPECT_EQ(run.out().find("Preset 1: morphing over 0.25 beats") != std::string::npos, trigger) << run.out();
        return testsupport::readFile(record.string());
    };
    const std::string first = render("a", true);
    const std::string second = render("b", true);
    // Without this, two empty recordings would pass as equal.
    ASSERT_EQ(first.size(), frameBytes * frames);
    // Compared as a bool so that a failure does not print megabytes of picture bytes.
    EXPECT_TRUE(first == second) << "two runs of the same command line differ";
    const std::string still = render("c", false);
    ASSERT_EQ(still.size(), first.size());
    // Up to the beat the pictures are the same; after the morph they are not.
    EXPECT_EQ(first.compare(0, frameBytes * 30, still, 0, frameBytes * 30), 0);
    // The last picture, number 39, comes after the morph's end at about frame 37.5.
    EXPECT_NE(first.compare(frameBytes * (frames - 1), frameBytes, still, frameBytes * (frames - 1), frameBytes), 0);
}

TEST_F(RepeatableRender, TheSameCommandLineGivesTheSameBytesAndTheRoutesMoveThePicture) {
    // Each run has its own name, so no run reads or overwrites another's preset or recording.
    const std::string first = render("a", true);
    const std::string second = render("b", true);
    ASSERT_EQ(first.size(), frameBytes * frames);
    EXPECT_TRUE(first == second) << "two runs of the same command line differ";
    const std::string still = render("c", false);
    ASSERT_EQ(still.size(), first.size());
    // Without the routes the last picture is another.
    EXPECT_NE(first.compare(frameBytes * (frames - 1), frameBytes, still, frameBytes * (frames - 1), frameBytes), 0);
}

} // namespace
