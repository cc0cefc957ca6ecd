// Recordings under faults, with the built kelvane program: a disk that fills up, the signals
// that end a run, a closed pipe on the output, a display that goes away. Each time the take is
// finished into a file that plays, the run ends (or goes on) as it should and says why once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "TmpfsMount.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the sanitizer build on a loaded machine runs several times slower.
constexpr auto patience = 60s;

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class RecordingFault : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-recfault-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::vector<std::string> command(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KELVANE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // Until the run has processed frames for a while (a stats line shows once a second).
    static bool waitForFrames(testsupport::Process& run, int statsLines = 1) {
        return testsupport::waitUntil([&] { return countOf(run.out(), "[notice] stats: ") >= statsLines; },
                                      patience);
    }

    fs::path dir_;
};

// A full disk ends a headless take at once: status 1, one line with the system's words, and
// the frames so far in a file that plays where the form allows; no wait is unbounded.
TEST_F(RecordingFault, AFullDiskEndsAHeadlessRunWithOneLine) {
    struct Case {
        const char* name;
        bool keeps; // a 300 KB disk holds a playable part of this form (a .rgb frame is 576 KB)
    };
    int disks = 0;
    for (const Case c : {Case{"out.webm", true}, Case{"out.mkv", true}, Case{"out.avi", true},
                         Case{"out.mp4", true}, Case{"out.rgb", false}, Case{"png%04d.png", true}}) {
        SCOPED_TRACE(c.name);
        const std::string disk = path("disk" + std::to_string(++disks));
        ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
        testsupport::TmpfsMount mount(disk, "300k");
        if (!mount.ok()) GTEST_SKIP() << mount.why();
        const std::string file = disk + "/" + c.name;
        const auto start = std::chrono::steady_clock::now();
        const testsupport::CommandResult result = testsupport::runCommand(
            command({"--headless", "--source", "test", "--frames", "100000", "--record", file}), "", 120s);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100s);
        EXPECT_EQ(countOf(result.err, "No space left on device"), 1) << result.err;
        EXPECT_EQ(countOf(result.err, "[error] "), 1) << result.err;
        EXPECT_NE(result.err.find(std::string("[error] recording ") + file + " failed: No space left on device"),
                  std::string::npos)
            << result.err;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk)) names.push_back(entry.path().filename());
        if (!c.keeps) {
            EXPECT_NE(result.err.find("nothing of it could be kept"), std::string::npos) << result.err;
            EXPECT_TRUE(names.empty()) << names.front();
        } else if (std::string(c.name).find('%') == std::string::npos) {
            EXPECT_EQ(names, std::vector<std::string>{c.name});
            const testsupport::MediaProbe probe = testsupport::probeMedia(file);
            EXPECT_GT(probe.frames, 0) << probe.error;
        } else {
            EXPECT_FALSE(names.empty());
        }
    }
}

// In a window the performance goes on after the recording failed: frames are still processed
// and drawn, Escape ends it, and the status says the recording failed.
TEST_F(RecordingFault, AFullDiskEndsTheTakeButNotThePerformance) {
    const std::string disk = path("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    testsupport::TmpfsMount mount(disk, "300k");
    if (!mount.ok()) GTEST_SKIP() << mount.why();
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    testsupport::Process run(command({"--source", "test", "--stats", "--record", disk + "/out.webm"}), x.name());
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.err().find("No space left on device") != std::string::npos; },
                                       patience))
        << run.err();
    const int statsBefore = countOf(run.out(), "[notice] stats: ");
    EXPECT_TRUE(waitForFrames(run, statsBefore + 2)) << "the frames stopped with the recording";
    EXPECT_TRUE(run.running());
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(xdo.key(window, "Escape"));
    EXPECT_EQ(run.wait(patience), 1) << run.err();
    EXPECT_EQ(countOf(run.err(), "[error] "), 1) << run.err();
    EXPECT_GT(testsupport::probeMedia(disk + "/out.webm").frames, 0);
}

// An F9 take on a disk that fills up ends with its line; the performance goes on and the next
// F9 starts a new take.
TEST_F(RecordingFault, AFullDiskEndsAnF9TakeAndTheNextF9StartsAnother) {
    const std::string disk = path("takes");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    testsupport::TmpfsMount mount(disk, "300k");
    if (!mount.ok()) GTEST_SKIP() << mount.why();
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    testsupport::Process run(command({"--source", "test", "--stats", "--record-dir", disk}), x.name());
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u) << run.err();
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.err().find("No space left on device") != std::string::npos; },
                                       patience))
        << run.out() << run.err();
    EXPECT_TRUE(waitForFrames(run, countOf(run.out(), "[notice] stats: ") + 2)) << "the frames stopped";
    ASSERT_TRUE(xdo.key(window, "F9"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return countOf(run.out(), "recording a take to " + disk) == 2; }, patience))
        << run.out();
    // A take may still run: the first Escape then only asks.
    ASSERT_TRUE(xdo.key(window, "Escape Escape"));
    EXPECT_EQ(run.wait(patience), 1) << run.err();
}

// SIGINT, SIGTERM and SIGHUP end a run as Escape does: the take is finished and plays to its
// last frame, the status is 0; in a window and headless.
TEST_F(RecordingFault, EndSignalsFinishTheTake) {
    for (const bool window : {true, false}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(window ? "window, " : "headless, ") + strsignal(signal));
            const std::string file = path(std::string(window ? "w" : "h") + std::to_string(signal) + ".mp4");
            std::unique_ptr<testsupport::XvfbDisplay> x;
            std::vector<std::string> args{"--source", "test", "--stats", "--record", file};
            if (window) {
                x = std::make_unique<testsupport::XvfbDisplay>();
                ASSERT_TRUE(x->ok());
            } else {
                args.insert(args.end(), {"--headless", "--frames", "1000000"});
            }
            testsupport::Process run(command(args), x ? x->name() : "");
            ASSERT_TRUE(waitForFrames(run)) << run.err();
            kill(run.pid(), signal);
            EXPECT_EQ(run.wait(patience), 0) << run.err();
            EXPECT_NE(run.out().find(std::string(": ending the run")), std::string::npos) << run.out();
            const testsupport::MediaProbe probe = testsupport::probeMedia(file);
            EXPECT_EQ(probe.error, "");
            EXPECT_GT(probe.frames, 1);
            // Plays to its end: the duration the file states reaches its last frame.
            EXPECT_NEAR(probe.seconds, probe.lastSeconds, 0.1) << probe.frames << " frames";
        }
    }
}

// A closed pipe on the output (`kelvane ... --stats | head -c 1`) does not end the run: the
// take is whole and the status is the run's own.
TEST_F(RecordingFault, AClosedOutputPipeLosesNothing) {
    const std::string file = path("piped.mp4");
    std::string line = "'" + std::string(KELVANE_BINARY) +
                       "' --headless --source test --frames 150 --stats --record '" + file +
                       "' | head -c 1 >/dev/null; echo \"status=${PIPESTATUS[0]}\"";
    const testsupport::CommandResult result = testsupport::runCommand({"bash", "-c", line}, "", 120s);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("status=0"), std::string::npos) << result.out << result.err;
    const testsupport::MediaProbe probe = testsupport::probeMedia(file);
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.frames, 150);
}

// The display going away finishes every take before the run ends with status 1.
TEST_F(RecordingFault, ALostDisplayFinishesTheTakeFirst) {
    for (const char* name : {"lost.webm", "lost.mp4"}) {
        SCOPED_TRACE(name);
        const std::string file = path(name);
        testsupport::XvfbDisplay x;
        ASSERT_TRUE(x.ok());
        testsupport::Process run(command({"--source", "test", "--stats", "--record", file}), x.name());
        ASSERT_TRUE(waitForFrames(run)) << run.err();
        x.stop();
        EXPECT_EQ(run.wait(patience), 1) << run.err();
        EXPECT_NE(run.err().find("[error] lost the connection to the display"), std::string::npos) << run.err();
        const testsupport::MediaProbe probe = testsupport::probeMedia(file);
        EXPECT_EQ(probe.error, "");
        EXPECT_GT(probe.frames, 1);
        EXPECT_NEAR(probe.seconds, probe.lastSeconds, 0.1);
    }
}

} // namespace
