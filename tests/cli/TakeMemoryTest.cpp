// What an .mp4 take holds in memory at 1280 x 720: the run's peak resident size against the
// same run without a take, then the take finished after SIGTERM and playable. The encoder held
// 120 MB of pictures in flight (more with more cores) and encoded them all at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MediaProbe.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The peak resident size of a running process, in MB (VmHWM); 0 when it cannot be read.
long peakResidentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

// Peak resident size after `frames` processed frames of the test picture, recording or not;
// the run is then ended by SIGTERM and must end well, its take whole.
long peakOfRun(const std::string& record, int frames) {
    std::vector<std::string> argv{KELVANE_BINARY, "--headless", "--source", "test", "--size",
                                  "1280x720", "--frames", "100000000", "--stats"};
    if (!record.empty()) {
        argv.push_back("--record");
        argv.push_back(record);
    }
    testsupport::Process run(argv, "");
    // The stats line each second counts the frames; wait for enough of them.
    const bool ran = testsupport::waitUntil(
        [&] {
            int total = 0;
            const std::string out = run.out();
            for (size_t at = out.find("stats: "); at != std::string::npos; at = out.find("stats: ", at + 1))
                total += std::atoi(out.c_str() + at + 7);
            return total >= frames;
        },
        120s);
    EXPECT_TRUE(ran) << run.out() << run.err();
    const long peak = peakResidentMegabytes(run.pid());
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.err();
    return peak;
}

} // namespace

TEST(TakeMemory, AnMp4TakeHoldsFewPicturesAndFinishesAfterSigterm) {
    char pattern[] = "/tmp/kelvane-take-memory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const long without = peakOfRun("", 120);
    const long with = peakOfRun((dir / "take.mp4").string(), 120);
    ASSERT_GT(without, 0);
    // 1280 x 720 RGB is 2.7 MB a picture: the recorder's four slots, the encoder's queue of four
    // and what x264 keeps stay well under 100 MB (they were 122 MB on two cores).
    EXPECT_LT(with - without, 100) << "peak " << with << " MB with the take, " << without << " MB without";
    const testsupport::MediaProbe probe = testsupport::probeMedia((dir / "take.mp4").string());
    EXPECT_EQ(probe.width, 1280);
    EXPECT_GE(probe.frames, 120);
    fs::remove_all(dir);
}
