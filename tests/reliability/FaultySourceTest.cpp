// Sources that fail on purpose, end to end through the kelvane binary: a WebM cut in half and
// an image sequence whose fourth picture is damaged (skipped, the pictures after it play).
// Headless and in a window: one log line, a picture stays, and in the window the keys still
// edit the chain.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "MediaProbe.h"

namespace {

using testsupport::linesWith;
using testsupport::readFile;
using testsupport::runPipeline;
using testsupport::writeFile;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t frameBytes = 512 * 384 * 3;

// The mean of every sample: a black picture is near 0.
double meanSample(const unsigned char* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += samples[i];
    return count ? sum / count : 0;
}

struct FaultySource {
    const char* name;
    std::string location; // relative to the fixture's folder
    const char* fileName; // what its log line names
    int wholeFrames;      // frames the intact source would have
    int headlessFrames;   // processed headless; -1: some, fewer than the whole
};

class FaultySourceTest : public ::testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        char pattern[] = "/tmp/kelvane-faulty-XXXXXX";
        folder = mkdtemp(pattern);
        ASSERT_TRUE(makeTruncatedWebm());
        ASSERT_TRUE(makeBrokenSequence());
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    // Sixty frames of colour bars, then the file cut in half as an interrupted copy leaves it.
    static bool makeTruncatedWebm() {
        const std::string whole = folder + "/whole.webm";
        if (!runPipeline("videotestsrc num-buffers=60 pattern=smpte ! video/x-raw,width=160,height=120,"
                         "framerate=30/1 ! vp8enc deadline=1 ! webmmux ! filesink location=" + whole))
            return false;
        const std::string bytes = readFile(whole);
        writeFile(folder + "/half.webm", bytes.substr(0, bytes.size() / 2));
        return bytes.size() > 1000;
    }

    // Six pictures; the fourth's image data no longer matches its checksum.
    static bool makeBrokenSequence() {
        if (!runPipeline("videotestsrc num-buffers=6 pattern=smpte ! video/x-raw,width=64,height=48 ! pngenc "
                         "! multifilesink location=" + folder + "/seq%03d.png"))
            return false;
        const std::string path = folder + "/seq003.png";
        std::string bytes = readFile(path);
        const size_t data = bytes.find("IDAT");
        if (data == std::string::npos || data + 12 > bytes.size()) return false;
        for (size_t i = data + 4; i < data + 12; ++i) bytes[i] ^= 0x5a;
        writeFile(path, bytes);
        return true;
    }

    static FaultySource source(int which) {
        if (which == 0) return {"truncated WebM", folder + "/half.webm", "half.webm", 60, -1};
        return {"damaged image sequence", folder + "/seq%03d.png", "seq%03d.png", 6, 5};
    }

    static std::string folder;
};

std::string FaultySourceTest::folder;

TEST_P(FaultySourceTest, HeadlessRunKeepsWhatCameBeforeTheFaultAndSaysItOnce) {
    const FaultySource s = source(GetParam());
    SCOPED_TRACE(s.name);
    const std::string record = folder + "/out-" + std::to_string(GetParam()) + ".rgb";
    testsupport::Process app({KELVANE_BINARY, "--headless", "--source", s.location, "--record", record}, "");
    const auto status = app.wait(60s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 0) << app.err();
    EXPECT_EQ(linesWith(app.out() + app.err(), s.fileName), 1) << app.out() << app.err();

    const std::string frames = readFile(record);
    ASSERT_EQ(frames.size() % frameBytes, 0u);
    const size_t count = frames.size() / frameBytes;
    EXPECT_GE(count, 1u);
    EXPECT_LT(count, static_cast<size_t>(s.wholeFrames));
    if (s.headlessFrames >= 0) {
        EXPECT_EQ(count, static_cast<size_t>(s.headlessFrames));
    }
    const auto* last = reinterpret_cast<const unsigned char*>(frames.data()) + (count - 1) * frameBytes;
    EXPECT_GT(meanSample(last, frameBytes), 40.0) << "the last processed picture is black";
}

TEST_P(FaultySourceTest, WindowKeepsAPictureAndItsKeysAfterTheFault) {
    const FaultySource s = source(GetParam());
    SCOPED_TRACE(s.name);
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    testsupport::Process app({KELVANE_BINARY, "--source", s.location}, display.name());
    testsupport::Xdo xdo(display.name());
    const unsigned long window = xdo.findWindow("Kelvane");
    ASSERT_NE(window, 0ul) << app.err();
    ASSERT_TRUE(testsupport::waitUntil([&] { return linesWith(app.out() + app.err(), s.fileName) > 0; }, 10s))
        << app.out() << app.err();

    // The picture below the panels is the source's last picture (or its loop, a file cut short
    // plays on from its start), not black; and the chain panel is drawn beside it. Both are
    // waited for: a loaded machine shows black pictures, and no panels, first.
    const auto pictureMean = [](const testsupport::Image& shot) {
        std::vector<unsigned char> picture;
        for (int y = 300; y < 760; y += 4)
            for (int x = 220; x < 800; x += 4) {
                const testsupport::Rgb p = shot.at(x, y);
                picture.insert(picture.end(), {p.r, p.g, p.b});
            }
        return meanSample(picture.data(), picture.size());
    };
    // x appends a record: "Delete V1" moves three rows down the chain panel (its middle from
    // y = 81 to 135), so its colour shows where the picture was. The panels let a little of
    // the picture through, hence the tolerance.
    const auto panelDrawn = [](const testsupport::Image& shot) {
        return !testsupport::near(shot.at(1015, 135), shot.at(1015, 81), 16);
    };
    const testsupport::Image shown = testsupport::screenshotWhen(
        display.name(), [&](const testsupport::Image& s) { return pictureMean(s) > 40.0 && panelDrawn(s); }, 20s);
    ASSERT_GT(shown.width, 0);
    EXPECT_GT(pictureMean(shown), 40.0);
    ASSERT_TRUE(panelDrawn(shown));
    const testsupport::Rgb button = shown.at(1015, 81);
    ASSERT_TRUE(xdo.key(window, "x"));
    const auto moved = [&](const testsupport::Image& s) { return testsupport::near(s.at(1015, 135), button, 16); };
    const testsupport::Image after = testsupport::screenshotWhen(display.name(), moved, 10s);
    ASSERT_GT(after.width, 0);
    EXPECT_TRUE(moved(after)) << "the button did not move down: " << int(after.at(1015, 135).r) << " "
                              << int(after.at(1015, 135).g) << " " << int(after.at(1015, 135).b);

    EXPECT_TRUE(app.running());
    EXPECT_EQ(linesWith(app.out() + app.err(), s.fileName), 1) << app.out() << app.err();
    ASSERT_TRUE(xdo.key(window, "Escape"));
    const auto status = app.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << app.err();
}

// Raw frames cut short by another program while they play in a window (it froze before):
// one line when the player reaches the new end, the last picture stays, the keys still work.
TEST(FaultyWindowSource, RawFramesTruncatedWhilePlayingSayItOnceAndKeepThePicture) {
    char pattern[] = "/tmp/kelvane-shrink-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string raw = dir + "/clip.rgb";
    std::string frames;
    for (int f = 0; f < 30; ++f) frames += std::string(frameBytes, static_cast<char>(120 + 4 * f));
    writeFile(raw, frames);
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    testsupport::Process app({KELVANE_BINARY, "--source", raw}, display.name());
    testsupport::Xdo xdo(display.name());
    const unsigned long window = xdo.findWindow("Kelvane");
    ASSERT_NE(window, 0ul) << app.err();
    // The picture and the chain panel beside it ("Delete V1" at y = 81, the picture at 135),
    // both drawn: the button's colour is read from the screen below.
    const auto drawn = [](const testsupport::Image& s) {
        return s.at(500, 500).r > 60 && !testsupport::near(s.at(1015, 135), s.at(1015, 81), 16);
    };
    ASSERT_TRUE(drawn(testsupport::screenshotWhen(display.name(), drawn, 20s)));
    ASSERT_EQ(::truncate(raw.c_str(), frameBytes + 1000), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return linesWith(app.out() + app.err(), "clip.rgb") > 0; }, 20s))
        << app.out() << app.err();
    EXPECT_NE(app.err().find("shrank from " + std::to_string(30 * frameBytes) + " to " +
                             std::to_string(frameBytes + 1000) + " bytes while playing; the last picture stays"),
              std::string::npos)
        << app.err();
    auto shot = testsupport::screenshot(display.name());
    ASSERT_TRUE(shot);
    EXPECT_GT(shot->at(500, 500).r, 60) << "the picture is gone";

    const testsupport::Rgb button = shot->at(1015, 81);
    ASSERT_TRUE(xdo.key(window, "x"));
    const auto moved = [&](const testsupport::Image& s) { return testsupport::near(s.at(1015, 135), button, 16); };
    EXPECT_TRUE(moved(testsupport::screenshotWhen(display.name(), moved, 10s))) << "the keys no longer work";
    EXPECT_EQ(linesWith(app.out() + app.err(), "clip.rgb"), 1) << app.out() << app.err();
    ASSERT_TRUE(xdo.key(window, "Escape"));
    const auto status = app.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << app.err();
    fs::remove_all(dir);
}

// A named pipe with no writer as the source blocked before the window appeared: now the
// window opens, one line says why there is no picture, and Escape ends the run.
TEST(FaultyWindowSource, PipeAsSourceStillOpensTheWindow) {
    char pattern[] = "/tmp/kelvane-pipe-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string pipe = dir + "/live.webm";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    testsupport::Process app({KELVANE_BINARY, "--source", pipe}, display.name());
    testsupport::Xdo xdo(display.name());
    const unsigned long window = xdo.findWindow("Kelvane");
    ASSERT_NE(window, 0ul) << app.err();
    EXPECT_TRUE(testsupport::waitUntil([&] { return linesWith(app.err(), "live.webm") > 0; }, 10s));
    EXPECT_NE(app.err().find("live.webm: it is a named pipe, not a file; running on without frames"),
              std::string::npos)
        << app.err();
    ASSERT_TRUE(xdo.key(window, "Escape"));
    const auto status = app.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << app.err();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sources, FaultySourceTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("TruncatedWebm") : std::string("DamagedImageSequence");
                         });

} // namespace
