// Streams of a real kelvane run, received by real GStreamer pipelines in the test: MPEG-TS over
// UDP, SRT with kelvane calling a receiver that comes late and with receivers calling kelvane,
// and a virtual camera that is not there (v4l2loopback cannot be loaded here), which gets its
// line while the other streams go on.
#include <arpa/inet.h>
#include <signal.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "StreamReceiver.h"
#include "StreamRun.h"
#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Rgb;

constexpr int camWidth = 512;
constexpr int camHeight = 384;
constexpr auto patience = 60s; // SRT waits seconds for a missing peer; sanitizers slow all of it

std::string udpSource(int port) {
    return "udpsrc address=127.0.0.1 port=" + std::to_string(port) + " caps=\"video/mpegts,systemstream=(boolean)true\"";
}

class StreamTest : public StreamRunTest {
  protected:
    // Runs kelvane headless on the moving test picture, long enough for every case below.
    void startHeadless(const std::vector<std::string>& streams, long frames = 1800,
                       const std::vector<std::string>& more = {}) {
        std::vector<std::string> argv{"--headless", "--source", "test", "--frames", std::to_string(frames)};
        for (const std::string& url : streams) argv.insert(argv.end(), {"--stream", url});
        argv.insert(argv.end(), more.begin(), more.end());
        start(argv);
    }
};

TEST_F(StreamTest, UdpReceiverGetsThePictureInAWindowRun) {
    // A still picture of four flat quadrants, looping in a window.
    char folder[] = "/tmp/kelvane-stream-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const Rgb quadrants[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};
    {
        std::ofstream still(std::string(folder) + "/still.rgb", std::ios::binary);
        for (int y = 0; y < camHeight; ++y) {
            for (int x = 0; x < camWidth; ++x) {
                const Rgb c = quadrants[(x >= camWidth / 2 ? 1 : 0) + (y >= camHeight / 2 ? 2 : 0)];
                still << c.r << c.g << c.b;
            }
        }
    }
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    const int port = testsupport::freeUdpPort();
    Receiver receiver(udpSource(port));
    const std::string url = "udp://127.0.0.1:" + std::to_string(port);
    app = std::make_unique<testsupport::Process>(
        std::vector<std::string>{KELVANE_BINARY, "--source", std::string(folder) + "/still.rgb", "--stream", url},
        display.name());
    ASSERT_TRUE(receives(receiver, 30)) << log();
    EXPECT_EQ(receiver.lastSize(), "512 x 384");
    // H.264 keeps flat colours within a few steps.
    const int middles[4][2] = {{128, 96}, {384, 96}, {128, 288}, {384, 288}};
    for (int q = 0; q < 4; ++q) {
        EXPECT_TRUE(testsupport::near(receiver.lastAt(middles[q][0], middles[q][1]), quadrants[q], 12)) << q;
    }
    EXPECT_EQ(lines("[notice] stream " + url + ": sending"), 1) << log();

    testsupport::Xdo xdo(display.name());
    // While a stream runs the first Escape only asks; the second ends the run.
    ASSERT_TRUE(xdo.key(xdo.findWindow("Kelvane"), "Escape Escape"));
    EXPECT_EQ(app->wait(patience), std::optional<int>(0)) << log();
    EXPECT_EQ(lines("stream " + url + ": ended"), 1) << log();
    std::filesystem::remove_all(folder);
}

TEST_F(StreamTest, SrtCallerReachesAReceiverThatListensLateAndComesBack) {
    const int port = testsupport::freeUdpPort();
    const std::string url = "srt://127.0.0.1:" + std::to_string(port);
    startHeadless({url});
    ASSERT_TRUE(logShows("stream " + url + ": no receiver")) << log();
    {
        Receiver receiver("srtsrc uri=srt://:" + std::to_string(port) + "?mode=listener");
        EXPECT_TRUE(receives(receiver, 30)) << log();
        EXPECT_EQ(receiver.lastSize(), "512 x 384");
        EXPECT_EQ(lines("[notice] stream " + url + ": sending"), 1) << log();
    }
    // The receiver went away: one line, and the stream finds it again when it is back.
    ASSERT_TRUE(logShows("stream " + url + ": receiver gone")) << log();
    Receiver again("srtsrc uri=srt://:" + std::to_string(port) + "?mode=listener");
    EXPECT_TRUE(receives(again, 30)) << log();
    EXPECT_EQ(lines("stream " + url + ": receiver back, sending"), 1) << log();
    EXPECT_EQ(lines("stream " + url + ": receiver gone"), 1) << log();
    EXPECT_EQ(lines("stream " + url + ": no receiver"), 1) << log();
}

TEST_F(StreamTest, SrtListenerSendsToAReceiverThatCalls) {
    const int port = testsupport::freeUdpPort();
    const std::string url = "srt://:" + std::to_string(port);
    startHeadless({url});
    ASSERT_TRUE(logShows("stream " + url + ": waiting for a receiver to call")) << log();
    {
        Receiver receiver("srtsrc uri=srt://127.0.0.1:" + std::to_string(port) + "?mode=caller");
        EXPECT_TRUE(receives(receiver, 30)) << log();
        EXPECT_EQ(receiver.lastSize(), "512 x 384");
        EXPECT_EQ(lines("stream " + url + ": receiver connected, sending"), 1) << log();
    }
    // It hung up: one line, and the next one to call gets the picture.
    ASSERT_TRUE(logShows("stream " + url + ": receiver gone; waiting for a receiver to call")) << log();
    Receiver next("srtsrc uri=srt://127.0.0.1:" + std::to_string(port) + "?mode=caller");
    EXPECT_TRUE(receives(next, 30)) << log();
    EXPECT_EQ(lines("stream " + url + ": receiver connected, sending"), 2) << log();
    EXPECT_EQ(lines("stream " + url + ": waiting for a receiver to call"), 1) << log();
    // Ctrl+C ends the run as Escape does: the stream is finished with its closing line.
    EXPECT_EQ(app->stop(SIGINT), std::optional<int>(0)) << log();
    EXPECT_EQ(lines("stream " + url + ": ended, "), 1) << log();
}

// A virtual camera that is missing, or a device that is no loopback, gets one line saying how
// to make one; the UDP stream beside it, the recording and the run go on.
TEST_F(StreamTest, AMissingVirtualCameraGetsOneLineAndTheOtherStreamsGoOn) {
    char folder[] = "/tmp/kelvane-stream-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string recording = std::string(folder) + "/take.rgb";
    struct Case {
        const char* device;
        const char* why;
    };
    for (const Case& c : {Case{"/dev/video97", "No such file or directory"}, Case{"/dev/null", "not a video device"}}) {
        SCOPED_TRACE(c.device);
        const int port = testsupport::freeUdpPort();
        Receiver receiver(udpSource(port));
        const std::string camera = std::string("v4l2:") + c.device;
        startHeadless({camera, "udp://127.0.0.1:" + std::to_string(port)}, 240, {"--record", recording});
        EXPECT_TRUE(receives(receiver, 30)) << log();
        EXPECT_EQ(app->wait(patience), std::optional<int>(0)) << log();
        // Every processed frame is in the recording: a headless recording loses none.
        EXPECT_EQ(std::filesystem::file_size(recording), 240u * camWidth * camHeight * 3);
        EXPECT_EQ(lines("stream " + camera + ": " + c.why), 1) << log();
        EXPECT_EQ(lines("modprobe v4l2loopback"), 1) << log();
        EXPECT_EQ(lines("the run goes on without it"), 1) << log();
        EXPECT_EQ(lines("stream " + camera), 1) << log();
    }
    std::filesystem::remove_all(folder);
}

// A receiver that joins a 10 fps stream late shows a picture within 1.5 s: key frames come every
// second of real time, not every 60 frames (6 s at this rate). The wait is judged in the
// stream's own time stamps (from the first buffer the receiver got to its first picture), which
// a loaded machine does not stretch; the wall-clock wait and how long a change (a key that
// inverts the picture) takes to reach the receiver on loopback are printed as figures.
TEST_F(StreamTest, AReceiverJoiningATenFpsStreamShowsAPictureWithinASecondAndAHalf) {
    char folder[] = "/tmp/kelvane-stream-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string clip = std::string(folder) + "/ten.webm";
    // Flat grey at 10 frames a second: an XOR 128 turns it pale or dark at once.
    ASSERT_TRUE(testsupport::runPipeline("videotestsrc pattern=solid-color foreground-color=0xff505050 num-buffers=100 ! "
                                         "video/x-raw,width=512,height=384,framerate=10/1 ! videoconvert ! vp8enc ! "
                                         "webmmux ! filesink location=" + clip));
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    const int port = testsupport::freeUdpPort();
    const std::string url = "udp://127.0.0.1:" + std::to_string(port);
    app = std::make_unique<testsupport::Process>(std::vector<std::string>{KELVANE_BINARY, "--source", clip, "--stream", url},
                                                 display.name());
    ASSERT_TRUE(logShows("[notice] stream " + url + ": sending")) << log();
    testsupport::Xdo xdo(display.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0ul);

    // The receivers' own start (GStreamer loading the demuxer and decoder) is no part of the wait.
    { Receiver warmUp(udpSource(testsupport::freeUdpPort())); }
    // Three receivers joining one after another, each well after the first key frame.
    for (int join = 0; join < 3; ++join) {
        SCOPED_TRACE(join);
        const auto wait = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300 + 700 * join);
        testsupport::waitUntil([&] { return std::chrono::steady_clock::now() >= wait; }, 10s);
        const auto joined = std::chrono::steady_clock::now();
        Receiver receiver(udpSource(port));
        ASSERT_TRUE(testsupport::waitUntil([&] { return receiver.frames() > 0; }, patience)) << log();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - joined).count();
        const double streamWait = receiver.pictureWaitInStreamTime();
        std::cout << "[ figure   ] first picture " << seconds << " s after joining a 10 fps stream (" << streamWait
                  << " s of the stream's time)" << std::endl;
        EXPECT_GE(streamWait, 0.0);
        EXPECT_LT(streamWait, 1.5);
        if (join > 0) continue;

        // A change reaching the receiver: the grey inverted by XOR 128.
        const Rgb before = receiver.lastAt(256, 192);
        ASSERT_TRUE(xdo.key(window, "x"));
        const auto pressed = std::chrono::steady_clock::now();
        ASSERT_TRUE(testsupport::waitUntil([&] { return std::abs(int(receiver.lastAt(256, 192).r) - int(before.r)) > 60; },
                                           patience));
        const double delay = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        std::cout << "[ figure   ] a change reached the receiver " << delay << " s after the key" << std::endl;
    }
    ASSERT_TRUE(xdo.key(window, "Escape Escape"));
    EXPECT_EQ(app->wait(patience), std::optional<int>(0)) << log();
    std::filesystem::remove_all(folder);
}

} // namespace
