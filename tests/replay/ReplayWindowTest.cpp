// A performance in a real window under Xvfb, journaled: keys, a click on the panel, OSC
// values, an LFO routed to a slider, a preset recall and a clear. Its headless replay gives
// every frame the live recording holds, byte for byte, and the ones it dropped.
#include <gtest/gtest.h>

#include <lo/lo.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "JournalFiles.h"
#include "OscClient.h"
#include "WindowTestSupport.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using replaytest::countOf;

constexpr auto patience = 30s;
constexpr size_t frameBytes = 512 * 384 * 3;
// The control panel's rows are 18 pixels: the header, five sliders, then "Add (X)OR effect".
constexpr int addXorRowMiddle = 6 * 18 + 9;

class ReplayWindow : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.path(name); }

    double chainCount(int port) { return client.number(port, "/kelvane/chain/count"); }
    bool chainCountBecomes(int port, double count) {
        return testsupport::waitUntil([&] { return chainCount(port) == count; }, patience);
    }
    // Ten seconds of a chain of one record (the live test picture runs at 60 frames a second,
    // headless too).
    bool journalTenSeconds(const std::string& journal) const {
        const testsupport::CommandResult made = testsupport::runCommand(
            {KELVANE_BINARY, "--headless", "--source", "test", "--size", "128x96", "--frames", "600", "--keys", "x",
             "--journal", journal},
            "", 120s);
        EXPECT_EQ(made.status, 0) << made.err;
        return made.status == 0;
    }
    // Frames go on: `more` stats lines after now.
    static bool framesGoOn(testsupport::Process& run, int more) {
        const int now = countOf(run.out(), "[notice] stats: ");
        return testsupport::waitUntil([&] { return countOf(run.out(), "[notice] stats: ") >= now + more; }, patience);
    }

    testsupport::TestFolder dir_{"replaywin"};
    testsupport::OscClient client;
};

TEST_F(ReplayWindow, APerformanceReplaysFrameForFrame) {
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    const int port = testsupport::freeUdpPort();
    const std::string journal = path("show");
    const std::string live = path("live.rgb");
    testsupport::Process run({KELVANE_BINARY, "--source", "test", "--stats", "--osc", std::to_string(port), "--data",
                              path("data"), "--journal", journal, "--record", live},
                             x.name());
    ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << run.err();
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u);

    // Keys add records; the panel's button another; each waits until the instrument has it.
    ASSERT_TRUE(xdo.key(window, "x"));
    ASSERT_TRUE(chainCountBecomes(port, 1));
    ASSERT_TRUE(xdo.key(window, "m"));
    ASSERT_TRUE(chainCountBecomes(port, 2));
    ASSERT_TRUE(testsupport::clickUntil(xdo, 100, addXorRowMiddle, [&] { return chainCount(port) == 3; }))
        << "the panel's add button";
    // OSC values, and an LFO moving the transmission every frame.
    client.sendInt(port, "/kelvane/input-mode", 6);
    client.sendFloat(port, "/kelvane/transmission", 0.9f);
    client.sendInt(port, "/kelvane/chain/0/value", 77);
    client.sendInt(port, "/kelvane/chain/1/value", 40);
    client.addRoute(port, "/kelvane/lfo/1", "/kelvane/transmission", 0.3f);
    client.sendFloat(port, "/kelvane/lfo/1/rate", 2.0f);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto mode = client.query(port, "/kelvane/input-mode");
            return mode && mode->numbers.size() == 1 && mode->numbers[0] == 6;
        },
        patience));
    ASSERT_TRUE(framesGoOn(run, 1));
    // A preset recall (the second example: no data folder presets yet), then a clear.
    client.sendInt(port, "/kelvane/preset/recall", 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return chainCount(port) != 3; }, patience)) << run.err();
    ASSERT_TRUE(framesGoOn(run, 1));
    ASSERT_TRUE(xdo.key(window, "BackSpace"));
    ASSERT_TRUE(xdo.key(window, "x"));
    ASSERT_TRUE(framesGoOn(run, 1));
    // --record is being written: the first Escape only asks.
    ASSERT_TRUE(xdo.key(window, "Escape Escape"));
    ASSERT_EQ(run.wait(patience), 0) << run.err();

    const long journaled = replaytest::numberAfter(run.out(), "journal " + journal + " finished: ");
    ASSERT_GT(journaled, 10) << run.out();
    // --record says only what it dropped.
    const long dropped = std::max(0L, replaytest::numberAfter(run.err(), "recording dropped "));

    const std::string replayPath = path("replay.rgb");
    const testsupport::CommandResult replay =
        testsupport::runCommand({KELVANE_BINARY, "--replay", journal, "--headless", "--record", replayPath}, "", 120s);
    ASSERT_EQ(replay.status, 0) << replay.err;
    const std::string livePictures = testsupport::readFile(live);
    const std::string replayed = testsupport::readFile(replayPath);
    const long recorded = static_cast<long>(replaytest::frameCount(livePictures, frameBytes));
    // Every journaled frame is replayed, those the live recorder dropped too.
    EXPECT_EQ(replaytest::frameCount(replayed, frameBytes), static_cast<size_t>(journaled));
    EXPECT_EQ(recorded + dropped, journaled);
    if (dropped == 0) {
        EXPECT_TRUE(replayed == livePictures) << "the replay differs from the live frames";
    } else {
        size_t missing = 0;
        EXPECT_TRUE(replaytest::framesAreInOrder(livePictures, replayed, frameBytes, &missing))
            << "live frame " << missing << " is not in the replay";
    }
    // The performance changed the pictures: a replay that ignored its changes would differ.
    EXPECT_NE(replaytest::frameAt(replayed, frameBytes, 0), replaytest::frameAt(replayed, frameBytes, journaled - 1));
}

// A replay in a window plays at its own pace: Space pauses it, and another key takes over: the
// key acts as it does live, and from the replayed state the frames come from the live source.
TEST_F(ReplayWindow, SpacePausesAndAKeyTakesOver) {
    const std::string journal = path("long");
    ASSERT_TRUE(journalTenSeconds(journal));
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    testsupport::Process run({KELVANE_BINARY, "--replay", journal, "--source", "test", "--stats"}, x.name());
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(framesGoOn(run, 1)) << run.err();
    ASSERT_TRUE(xdo.key(window, "space"));
    // Paused: a whole second passes with no frame.
    const int before = countOf(run.out(), "[notice] stats: ");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return replaytest::aSecondWithoutFramesAfter(run.out(), before); },
        patience))
        << run.out();
    ASSERT_EQ(countOf(run.out(), "taken over"), 0);
    ASSERT_TRUE(xdo.key(window, "x"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return countOf(run.out(), "replay taken over after frame ") == 1; },
                                       patience))
        << run.out();
    const long takenAt = replaytest::numberAfter(run.out(), "replay taken over after frame ");
    EXPECT_GT(takenAt, 0);
    EXPECT_LT(takenAt, 600);
    // Live frames go on, past the journal's end: the run would have ended with it. (A loaded
    // machine takes a while to open the live source: the first second may bring none.)
    const int afterTakeOver = countOf(run.out(), "[notice] stats: ");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const std::string out = run.out();
            size_t at = 0;
            for (int line = 0; line < afterTakeOver; ++line) at = out.find("[notice] stats: ", at) + 1;
            for (size_t next = out.find("[notice] stats: ", at); next != std::string::npos;
                 next = out.find("[notice] stats: ", next + 1)) {
                if (out.compare(next, 18, "[notice] stats: 0 ") != 0) return true;
            }
            return false;
        },
        patience))
        << run.out();
    ASSERT_TRUE(xdo.key(window, "Escape"));
    EXPECT_EQ(run.wait(patience), 0) << run.err();
}

// A panel edit takes a replay over as a key does, and the edit stays: from that frame the
// performer plays live with it. A replay that missed the edit would play on, and its next
// change would undo it.
TEST_F(ReplayWindow, APanelEditTakesOverAndTheEditStays) {
    const std::string journal = path("edited");
    ASSERT_TRUE(journalTenSeconds(journal));
    struct Case {
        const char* control;
        int x, y;
        const char* address;
        double replayed; // what the journal holds
    };
    const Case cases[] = {
        {"the Add (X)OR button", 100, addXorRowMiddle, "/kelvane/chain/count", 1},
        {"the Input mode slider", 190, 18 + 9, "/kelvane/input-mode", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        testsupport::XvfbDisplay x;
        ASSERT_TRUE(x.ok());
        const int port = testsupport::freeUdpPort();
        testsupport::Process run(
            {KELVANE_BINARY, "--replay", journal, "--source", "test", "--stats", "--osc", std::to_string(port)},
            x.name());
        testsupport::Xdo xdo(x.name());
        const unsigned long window = xdo.findWindow("Kelvane", patience);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(chainCountBecomes(port, 1)) << run.err(); // the journal's first frame
        ASSERT_EQ(client.number(port, c.address), c.replayed);
        ASSERT_TRUE(testsupport::clickUntil(
            xdo, c.x, c.y, [&] { return countOf(run.out(), "replay taken over after frame ") == 1; }))
            << run.out();
        const long takenAt = replaytest::numberAfter(run.out(), "replay taken over after frame ");
        EXPECT_LT(takenAt, 600);
        ASSERT_TRUE(testsupport::waitUntil([&] { return client.number(port, c.address) != c.replayed; }, patience));
        // Live frames go on, and the edit is still there.
        ASSERT_TRUE(framesGoOn(run, 2)) << run.out();
        EXPECT_NE(client.number(port, c.address), c.replayed);
        EXPECT_EQ(countOf(run.out(), "replay taken over after frame "), 1);
        ASSERT_TRUE(xdo.key(window, "Escape"));
        EXPECT_EQ(run.wait(patience), 0) << run.err();
    }
}

} // namespace
