// An F9 take in a real window under Xvfb with --journal: the take gets a journal of its own
// beside it, begun mid-performance, and that journal alone replays to the take's frames bit
// for bit: the frames the run's journal gives for the same stretch of the performance. A
// blackout (F5) is the stage's, over what leaves the instrument: the take ends black, and its
// journal gives back the picture the instrument made underneath.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "JournalFiles.h"
#include "MediaProbe.h"
#include "WindowTestSupport.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using replaytest::countOf;

constexpr auto patience = 60s;
constexpr size_t frameBytes = 512 * 384 * 3;

class TakeJournal : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.path(name); }
    testsupport::TestFolder dir_{"takejournal"};
};

TEST_F(TakeJournal, AnF9TakesJournalReplaysToTheTakesFramesBitForBit) {
    // Input mode 6: every frame reads the field of the frames before, so a take's first frame
    // comes out right only from the field its journal starts with.
    std::ofstream(path("feedback.xml")) << "<preset>\n"
                                           "  <control address=\"/kelvane/input-mode\" value=\"6\"/>\n"
                                           "  <control address=\"/kelvane/transmission\" value=\"0.9\"/>\n"
                                           "  <chain/>\n"
                                           "</preset>\n";
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    testsupport::Process run({KELVANE_BINARY, "--source", "test", "--stats", "--preset", path("feedback.xml"),
                              "--journal", path("show"), "--record-dir", path("takes"), "--data", path("data")},
                             x.name());
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u) << run.err();
    // Frames counted from the stats lines, a second apart: a slow machine (or the sanitizers)
    // makes few a second.
    const auto frames = [&] { return replaytest::framesProcessed(run.out()); };
    const auto moreFrames = [&](long more) {
        const long now = frames();
        return testsupport::waitUntil([&] { return frames() >= now + more; }, 2 * patience);
    };
    ASSERT_TRUE(moreFrames(8)) << run.err();
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return countOf(run.out(), "journaling the take to ") == 1; }, patience))
        << run.out() << run.err();
    ASSERT_TRUE(moreFrames(8));
    ASSERT_TRUE(xdo.key(window, "x")); // a change inside the take
    ASSERT_TRUE(moreFrames(8));
    // The blackout, faded whole (0.5 s) before the take ends: two stats lines, over a second.
    ASSERT_TRUE(xdo.key(window, "F5"));
    const int statsLines = countOf(run.out(), "[notice] stats: ");
    ASSERT_TRUE(testsupport::waitUntil([&] { return countOf(run.out(), "[notice] stats: ") >= statsLines + 2; },
                                       2 * patience));
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return countOf(run.out(), " finished: ") >= 2; }, patience))
        << run.out() << run.err(); // the take and its journal
    ASSERT_TRUE(moreFrames(2));
    ASSERT_TRUE(xdo.key(window, "Escape"));
    EXPECT_EQ(run.wait(patience), 0) << run.err();
    EXPECT_EQ(run.err(), "");

    // The take and its journal side by side.
    std::string take;
    for (const auto& entry : fs::directory_iterator(path("takes")))
        if (entry.path().extension() == ".mp4") take = entry.path().string();
    ASSERT_FALSE(take.empty());
    const std::string takeJournal = take.substr(0, take.size() - 4) + ".journal";
    ASSERT_TRUE(fs::exists(takeJournal + "/kelvane.journal"));
    const long takeFrames = replaytest::numberAfter(run.out(), take + " finished: ");
    ASSERT_GT(takeFrames, 10);

    for (const auto& [journal, record] : {std::pair{path("show"), path("whole.rgb")}, {takeJournal, path("take.rgb")}}) {
        testsupport::Process replay({KELVANE_BINARY, "--replay", journal, "--headless", "--record", record}, "");
        ASSERT_EQ(replay.wait(180s), 0) << replay.err();
    }
    const std::string whole = testsupport::readFile(path("whole.rgb"));
    const std::string taken = testsupport::readFile(path("take.rgb"));
    // Every frame the take holds (the ones its encoder dropped too), none before or after.
    const std::string out = run.out();
    const std::string line = out.substr(out.find(take + " finished: "));
    const long dropped = std::max(0L, replaytest::numberAfter(line.substr(0, line.find('\n')), " s; "));
    ASSERT_EQ(replaytest::frameCount(taken, frameBytes), size_t(takeFrames + dropped));
    // Where the take's first frame is in the whole performance, and the same frames after it.
    const std::string first = replaytest::frameAt(taken, frameBytes, 0);
    size_t at = 0;
    while (at < replaytest::frameCount(whole, frameBytes) && replaytest::frameAt(whole, frameBytes, at) != first) ++at;
    ASSERT_LT(at, replaytest::frameCount(whole, frameBytes)) << "the take's first frame is no frame of the show\n" << run.out();
    ASSERT_GT(at, 0u) << "the take began mid-performance";
    for (size_t i = 0; i < replaytest::frameCount(taken, frameBytes); ++i) {
        ASSERT_TRUE(whole.compare((at + i) * frameBytes, frameBytes, taken, i * frameBytes, frameBytes) == 0)
            << "take frame " << i << " differs from the show's frame " << at + i;
    }
    // The take ends in the blackout; its journal's last frame is the picture under it.
    const testsupport::MediaProbe probe = testsupport::probeMedia(take);
    ASSERT_EQ(probe.error, "");
    ASSERT_FALSE(probe.lastPicture.empty());
    EXPECT_LT(*std::max_element(probe.lastPicture.begin(), probe.lastPicture.end()), 24) << "the take ends black";
    const std::string last = replaytest::frameAt(taken, frameBytes, replaytest::frameCount(taken, frameBytes) - 1);
    EXPECT_GT(uint8_t(*std::max_element(last.begin(), last.end(), [](char a, char b) { return uint8_t(a) < uint8_t(b); })),
              100)
        << "the journal replays the picture under the blackout";
}

} // namespace
