#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestCameraProvider.h"
#include "VideoTestSupport.h"
#include "ofVideoGrabber.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes frames from a free-running source for up to `seconds`; returns how many were new.
int takeFrames(ofVideoGrabber& grabber, int wanted, double seconds, ofPixels* first = nullptr) {
    int frames = 0;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (frames < wanted && Clock::now() < deadline) {
        grabber.update();
        if (grabber.isFrameNew()) {
            if (frames == 0 && first) *first = grabber.getPixels();
            ++frames;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return frames;
}

// Every frame of a source that plays once, in order.
std::vector<ofPixels> playToEnd(ofVideoGrabber& grabber) {
    std::vector<ofPixels> frames;
    for (int i = 0; i < 1000 && !grabber.isFinished(); ++i) {
        grabber.update();
        if (grabber.isFrameNew()) frames.push_back(grabber.getPixels());
    }
    EXPECT_TRUE(grabber.isFinished());
    return frames;
}

bool isZero(const ofPixels& pixels) {
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != 0) return false;
    }
    return true;
}

bool hasColour(const ofPixels& pixels) {
    for (size_t i = 0; i < pixels.size(); i += 3) {
        if (std::abs(pixels[i] - pixels[i + 2]) > 100) return true;
    }
    return false;
}

class GrabberTest : public VideoTest {
  protected:
    // Raw frames from makeFrame, back to back.
    std::string writeRawFrames(const std::string& name, int w, int h, int count) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < count; ++i) {
            const ofPixels frame = makeFrame(w, h, i);
            bytes.insert(bytes.end(), frame.getData(), frame.getData() + frame.size());
        }
        writeFile(path(name), bytes);
        return path(name);
    }
    // A short VP8 clip of the moving test picture.
    std::string writeClip(const std::string& name, int frames) {
        runPipeline("videotestsrc num-buffers=" + std::to_string(frames) +
                    " pattern=ball ! video/x-raw,width=64,height=48,framerate=100/1 ! vp8enc deadline=1 ! webmmux "
                    "! filesink location=" +
                    path(name));
        return path(name);
    }
    // A PNG per frame of makeFrame, numbered from `first`.
    void writePngSequence(int w, int h, int count, int first) {
        for (int i = 0; i < count; ++i) {
            const std::string raw = writeRawFrames("one.rgb", w, h, 0);
            const ofPixels frame = makeFrame(w, h, i);
            writeFile(raw, std::vector<unsigned char>(frame.getData(), frame.getData() + frame.size()));
            runPipeline("filesrc location=" + raw + " ! rawvideoparse format=rgb width=" + std::to_string(w) +
                        " height=" + std::to_string(h) + " plane-strides=\"<" + std::to_string(w * 3) +
                        ">\" ! videoconvert ! pngenc ! filesink location=" +
                        ofVideoSource::formatFrameName(path("seq%03d.png"), first + i));
        }
    }

    LogCapture log_;
};

TEST_F(GrabberTest, DeviceIdsAreListPositions) {
    installTestCamera(); // at least one device, whatever the machine has
    ofVideoGrabber grabber;
    const std::vector<ofVideoDevice> devices = grabber.listDevices();
    ASSERT_FALSE(devices.empty());
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* probed = gst_device_monitor_get_devices(monitor);
    EXPECT_EQ(devices.size(), g_list_length(probed));
    g_list_free_full(probed, gst_object_unref);
    gst_object_unref(monitor);
    int testCameras = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].id, static_cast<int>(i));
        EXPECT_FALSE(devices[i].deviceName.empty());
        testCameras += devices[i].deviceName == "Kelvane test camera" ? 1 : 0;
    }
    EXPECT_EQ(testCameras, 1);
}

TEST_F(GrabberTest, MissingCameraLogsHowToGoOnAndDeliversNothing) {
    ofVideoGrabber grabber;
    grabber.setDeviceID(99);
    EXPECT_FALSE(grabber.setup(512, 384));
    EXPECT_FALSE(grabber.isInitialized());
    EXPECT_EQ(log_.count({"[error] camera 99: ", "--source test", "--source FILE"}), 1);
    EXPECT_EQ(takeFrames(grabber, 1, 0.2), 0);
    EXPECT_TRUE(isZero(grabber.getPixels()));
    EXPECT_EQ(grabber.getPixels().getWidth(), 512);
    EXPECT_EQ(log_.lines().size(), 1u); // looking for it again stays quiet
}

// Updates like a frame loop until `done` or the time is up; returns the frames taken in.
template <class Done> int runUntil(ofVideoGrabber& grabber, double seconds, Done done) {
    int frames = 0;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < deadline) {
        grabber.update();
        frames += grabber.isFrameNew() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return frames;
}

int testCameraId(const ofVideoGrabber& grabber) {
    for (const ofVideoDevice& device : grabber.listDevices()) {
        if (device.deviceName == "Kelvane test camera") return device.id;
    }
    return -1;
}

TEST_F(GrabberTest, LostCameraIsLookedForQuietlyAndReopened) {
    TestCameraBehaviour& camera = installTestCamera();
    camera.framesPerOpening = 8;
    ofVideoGrabber grabber;
    const int id = testCameraId(grabber);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(grabber.listDevices()[id].bAvailable);
    const std::string name = "camera " + std::to_string(id);
    grabber.setDeviceID(id);
    ASSERT_TRUE(grabber.setup(64, 48));

    // It ends after its frames, as when unplugged: one line, the last picture stays.
    const int before = runUntil(grabber, 3.0, [&] { return !log_.lines().empty(); });
    EXPECT_GE(before, 1);
    EXPECT_LE(before, 8);
    ASSERT_EQ(log_.count({"[error] " + name + " failed: ", "looking for it again every 2 s"}), 1);
    const ofPixels last = grabber.getPixels();
    EXPECT_FALSE(isZero(last));

    // While it cannot be opened the grabber keeps trying without a word.
    camera.refuseToOpen = true;
    EXPECT_EQ(runUntil(grabber, 2.5, [] { return false; }), 0);
    EXPECT_EQ(log_.lines().size(), 1u);
    EXPECT_TRUE(samePixels(last, grabber.getPixels()));

    camera.refuseToOpen = false;
    camera.framesPerOpening = 1000;
    runUntil(grabber, 3.0, [&] { return log_.lines().size() > 1; });
    ASSERT_EQ(log_.lines().size(), 2u);
    EXPECT_EQ(log_.lines()[1], "[notice] " + name + " is back");
    EXPECT_GE(takeFrames(grabber, 3, 2.0), 3);
    EXPECT_EQ(log_.lines().size(), 2u);
}

TEST_F(GrabberTest, TestPictureDeliversMovingFramesOfTheAskedSize) {
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::testPicture());
    ASSERT_TRUE(grabber.setup(512, 384));
    EXPECT_FALSE(grabber.isFrameNew());
    EXPECT_TRUE(isZero(grabber.getPixels())); // zeros before the first frame
    ofPixels first;
    ASSERT_EQ(takeFrames(grabber, 10, 3.0, &first), 10);
    const ofPixels& last = grabber.getPixels();
    EXPECT_EQ(last.getWidth(), 512);
    EXPECT_EQ(last.getHeight(), 384);
    EXPECT_EQ(last.getPixelFormat(), OF_PIXELS_RGB);
    EXPECT_FALSE(isZero(last));
    EXPECT_FALSE(samePixels(first, last)); // it moves
    EXPECT_TRUE(log_.lines().empty());
}

// Where the pixels that pass `is` lie in a frame, as the middle of their bounding box.
struct Spot {
    int count = 0;
    int x = 0, y = 0;
};
template <class Is> Spot findSpot(const ofPixels& pixels, Is is) {
    Spot spot;
    int x0 = pixels.getWidth(), y0 = pixels.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < pixels.getHeight(); ++y) {
        for (int x = 0; x < pixels.getWidth(); ++x) {
            const size_t i = (size_t(y) * pixels.getWidth() + x) * 3;
            if (!is(pixels[i], pixels[i + 1], pixels[i + 2])) continue;
            ++spot.count;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    spot.x = (x0 + x1) / 2;
    spot.y = (y0 + y1) / 2;
    return spot;
}

// Under feedback a picture that only slides sideways gives stripes: the test picture's balls
// travel both ways over rings of several widths, dark and light.
TEST_F(GrabberTest, TestPictureMovesInBothDirectionsOverRings) {
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::testPicture());
    ASSERT_TRUE(grabber.setup(512, 384));
    const auto orange = [](int r, int g, int b) { return r > 200 && g > 60 && g < 140 && b < 80; };
    const auto blue = [](int r, int g, int b) { return r < 80 && g > 150 && b > 200; };
    const auto grey = [](int r, int g, int b) { return std::abs(r - g) < 8 && std::abs(g - b) < 8; };
    struct Travel {
        int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
        void add(const Spot& s) {
            minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
            minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
        }
    } orangeTravel, blueTravel;
    int frames = 0;
    // A loaded machine may hand out a frame or two before every layer has arrived (black
    // background), so the rings are looked for in any frame, not only the first.
    bool ringsSeen = false;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (frames < 90 && Clock::now() < deadline) {
        if (takeFrames(grabber, 1, 2.0) != 1) continue;
        ++frames;
        const ofPixels& frame = grabber.getPixels();
        const Spot big = findSpot(frame, orange), small = findSpot(frame, blue);
        // Whole balls only: one may pass over the other.
        if (big.count > 3000) orangeTravel.add(big);
        if (small.count > 800) blueTravel.add(small);
        // The rings: most of the picture is grey, both near black and near white; two sizes.
        if (!ringsSeen && findSpot(frame, grey).count > 512 * 384 / 2 &&
            findSpot(frame, [](int r, int g, int b) { return r + g + b < 60; }).count > 5000 &&
            findSpot(frame, [](int r, int g, int b) { return r + g + b > 700; }).count > 5000 &&
            big.count > small.count && small.count > 800)
            ringsSeen = true;
    }
    ASSERT_EQ(frames, 90);
    EXPECT_TRUE(ringsSeen);
    for (const Travel& t : {orangeTravel, blueTravel}) {
        EXPECT_GT(t.maxX - t.minX, 60) << "x " << t.minX << ".." << t.maxX;
        EXPECT_GT(t.maxY - t.minY, 40) << "y " << t.minY << ".." << t.maxY;
    }
}

TEST_F(GrabberTest, OddWidthsAreCopiedByStride) {
    // 50 x 20 RGB rows are 150 bytes, padded to 152 inside GStreamer.
    const std::string raw = writeRawFrames("odd.rgb", 50, 20, 4);
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation(raw));
    grabber.setDeliverEveryFrame(true);
    ASSERT_TRUE(grabber.setup(50, 20));
    const std::vector<ofPixels> frames = playToEnd(grabber);
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(samePixels(makeFrame(50, 20, i), frames[i])) << "frame " << i;
}

TEST_F(GrabberTest, RawFramesOfAWrongSizeAreRefusedAtSetup) {
    std::vector<unsigned char> bytes(64 * 48 * 3 * 2 + 5, 1);
    writeFile(path("short.rgb"), bytes);
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation(path("short.rgb")));
    EXPECT_FALSE(grabber.setup(64, 48));
    EXPECT_EQ(log_.count({"[error] raw frames ", "short.rgb", "not a whole number of 64x48 RGB frames"}), 1);
}

TEST_F(GrabberTest, EveryFrameModePlaysAFileOnceThenFinishes) {
    const std::string clip = writeClip("once.webm", 12);
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation(clip));
    grabber.setDeliverEveryFrame(true);
    ASSERT_TRUE(grabber.setup(64, 48));
    EXPECT_EQ(playToEnd(grabber).size(), 12u);
    grabber.update();
    EXPECT_FALSE(grabber.isFrameNew());
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(GrabberTest, SourcesWithAnEndLoop) {
    writePngSequence(30, 10, 4, 0);
    const std::string locations[] = {writeClip("loop.webm", 5), writeRawFrames("loop.rgb", 30, 10, 4),
                                     path("seq%03d.png")};
    for (const std::string& location : locations) {
        ofVideoGrabber grabber;
        grabber.setDesiredFrameRate(100); // the pace of raw frames and images
        grabber.setSource(ofVideoSource::fromLocation(location));
        ASSERT_TRUE(grabber.setup(location.find(".webm") != std::string::npos ? 64 : 30,
                                  location.find(".webm") != std::string::npos ? 48 : 10));
        EXPECT_EQ(takeFrames(grabber, 12, 3.0), 12) << location;
        EXPECT_FALSE(grabber.isFinished());
    }
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(GrabberTest, ImageSequenceReadsBackFromItsFirstNumber) {
    writePngSequence(30, 10, 3, 1); // numbered from 1, as many tools do
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation(path("seq%03d.png")));
    grabber.setDeliverEveryFrame(true);
    ASSERT_TRUE(grabber.setup(30, 10));
    const std::vector<ofPixels> frames = playToEnd(grabber);
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(samePixels(makeFrame(30, 10, i), frames[i])) << "frame " << i;
}

TEST_F(GrabberTest, MissingFilesAreOneLineAndNoFrames) {
    const std::string locations[] = {path("absent.webm"), path("absent.rgb"), path("absent%03d.png")};
    for (const std::string& location : locations) {
        LogCapture log;
        ofVideoGrabber grabber;
        grabber.setSource(ofVideoSource::fromLocation(location));
        EXPECT_FALSE(grabber.setup(64, 48)) << location;
        EXPECT_EQ(log.lines().size(), 1u) << location;
        EXPECT_EQ(log.count({"[error] ", location}), 1) << location;
        EXPECT_EQ(takeFrames(grabber, 1, 0.1), 0);
    }
}

TEST_F(GrabberTest, UndecodableFileIsOneLineAndTheLoopRunsOn) {
    writeFile(path("noise.webm"), std::vector<unsigned char>(4096, 0x5a));
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation(path("noise.webm")));
    grabber.setup(64, 48); // may fail now or once the decoder has looked at it
    // The loop runs on until the decoder has said no; a loaded machine takes its time.
    int frames = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (log_.lines().empty() && Clock::now() < deadline) frames += takeFrames(grabber, 1, 0.1);
    frames += takeFrames(grabber, 1, 0.5);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(log_.count({"[error] file ", "noise.webm"}), 1);
    EXPECT_EQ(log_.lines().size(), 1u);
}

// Damaged images in a sequence, and one too large to take: the decoder would stop the stream
// at the first, though the images after it are good. Each is skipped before decoding, the
// first said in one line, and the run goes on.
TEST_F(GrabberTest, UnusableImagesInASequenceAreSkippedWithOneLine) {
    writePngSequence(30, 10, 7, 0);
    std::vector<unsigned char> broken = readFile(path("seq002.png")); // a checksum that fails
    const std::string bytes(broken.begin(), broken.end());
    const size_t data = bytes.find("IDAT") + 4;
    ASSERT_LT(data + 8, broken.size());
    for (size_t i = data; i < data + 8; ++i) broken[i] ^= 0x5a;
    writeFile(path("seq002.png"), broken);
    std::vector<unsigned char> cut = readFile(path("seq004.png")); // an interrupted copy
    cut.resize(cut.size() / 2);
    writeFile(path("seq004.png"), cut);
    runPipeline("videotestsrc num-buffers=1 ! video/x-raw,width=9000,height=2 ! pngenc ! filesink location=" +
                path("seq005.png"));
    for (bool everyFrame : {true, false}) {
        LogCapture log;
        ofVideoGrabber grabber;
        grabber.setSource(ofVideoSource::fromLocation(path("seq%03d.png")));
        grabber.setDeliverEveryFrame(everyFrame);
        ASSERT_TRUE(grabber.setup(30, 10));
        if (everyFrame) {
            const std::vector<ofPixels> frames = playToEnd(grabber);
            ASSERT_EQ(frames.size(), 4u);
            const int good[] = {0, 1, 3, 6};
            for (int i = 0; i < 4; ++i) EXPECT_TRUE(samePixels(makeFrame(30, 10, good[i]), frames[i])) << i;
            EXPECT_FALSE(grabber.hasFailed());
        } else {
            EXPECT_EQ(takeFrames(grabber, 10, 5.0), 10); // it loops over the good ones
            EXPECT_FALSE(grabber.isFinished());
        }
        EXPECT_EQ(log.count({"[warning] image sequence ", "seq002.png is damaged", "skipped"}), 1);
        EXPECT_EQ(log.lines().size(), 1u) << log.lines().back();
    }
}

// JPEG sequences too: an image whose header gives a picture too large is said and skipped
// before its decoder allocates it.
TEST_F(GrabberTest, ImageTooLargeInASequenceIsSkippedBeforeDecoding) {
    for (int i : {0, 2})
        runPipeline("videotestsrc num-buffers=1 ! video/x-raw,width=30,height=10 ! jpegenc ! filesink location=" +
                    ofVideoSource::formatFrameName(path("seq%03d.jpg"), i));
    runPipeline("videotestsrc num-buffers=1 ! video/x-raw,width=16,height=8200 ! jpegenc ! filesink location=" +
                path("seq001.jpg"));
    LogCapture log;
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation(path("seq%03d.jpg")));
    grabber.setDeliverEveryFrame(true);
    ASSERT_TRUE(grabber.setup(30, 10));
    EXPECT_EQ(playToEnd(grabber).size(), 2u);
    EXPECT_EQ(log.count({"[warning] image sequence ", "seq001.jpg: its picture is 16 x 8200 pixels, more than "
                         "the 8192 x 8192 a source may have; skipped"}),
              1);
    EXPECT_EQ(log.lines().size(), 1u);
}

// A source that fails after some frames: a file that shrinks while it plays (rewritten or
// truncated by another program). One line when the grabber reaches the new end, the last
// picture stays, nothing loops on nothing.
TEST_F(GrabberTest, SourceThatFailsAfterSomeFramesKeepsTheLastPicture) {
    const std::string raw = writeRawFrames("shrinks.rgb", 30, 10, 8);
    for (bool everyFrame : {true, false}) {
        writeRawFrames("shrinks.rgb", 30, 10, 8);
        LogCapture log;
        ofVideoGrabber grabber;
        grabber.setDesiredFrameRate(100);
        grabber.setSource(ofVideoSource::fromLocation(raw));
        grabber.setDeliverEveryFrame(everyFrame);
        ASSERT_TRUE(grabber.setup(30, 10));
        ofPixels first;
        ASSERT_EQ(takeFrames(grabber, 1, 2.0, &first), 1);
        ASSERT_EQ(::truncate(raw.c_str(), 30 * 10 * 3 * 2 + 7), 0); // two frames and a piece
        for (int i = 0; i < 1000 && !grabber.hasFailed(); ++i) {
            grabber.update();
            if (!grabber.isFrameNew()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(grabber.hasFailed());
        EXPECT_EQ(log.count({"[error] raw frames ", "shrinks.rgb", "shrank from 7200 to 1807 bytes",
                             "the last picture stays"}),
                  1);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_FALSE(isZero(grabber.getPixels()));
    }
}

// Sources that never give a picture, each refused in one line; headless, the grabber is then
// finished and failed, so the run can end with the status of a source that cannot start.
TEST_F(GrabberTest, SourcesWithoutAPictureAreOneLineEach) {
    writeFile(path("empty.webm"), {});
    writeFile(path("text.webm"), std::vector<unsigned char>(100, 'a'));
    runPipeline("audiotestsrc num-buffers=20 ! audioconvert ! vorbisenc ! webmmux ! filesink location=" +
                path("audio.webm"));
    ASSERT_EQ(mkfifo(path("pipe.webm").c_str(), 0600), 0);
    struct Case {
        std::string location;
        const char* says;
    };
    const Case cases[] = {
        {path("empty.webm"), "could not start"},
        {path("text.webm"), "could not start"},
        {path("audio.webm"), "could not start: it holds no video stream"},
        {path("pipe.webm"), "could not start: it is a named pipe, not a file"},
        {"/dev/zero", "could not start: it is a device, not a file"},
        {path("pipe.webm/%03d.png"), "could not start"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ofVideoGrabber grabber;
        grabber.setSource(ofVideoSource::fromLocation(c.location));
        grabber.setDeliverEveryFrame(true);
        grabber.setup(64, 48); // may fail now or once the decoder has looked at it
        for (int i = 0; i < 100 && !grabber.isFinished(); ++i) grabber.update();
        EXPECT_TRUE(grabber.isFinished()) << c.location;
        EXPECT_TRUE(grabber.hasFailed()) << c.location;
        ASSERT_EQ(log.lines().size(), 1u) << c.location;
        EXPECT_NE(log.lines()[0].find(c.says), std::string::npos) << log.lines()[0];
    }
}

// A file whose name looks like a URI ("take:2.webm") is a file when it exists.
TEST_F(GrabberTest, ExistingFileWithAColonIsAFile) {
    const std::string clip = writeClip("take:2.webm", 5);
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation("take:2.webm"));
    grabber.setDeliverEveryFrame(true);
    ASSERT_TRUE(grabber.setup(64, 48));
    EXPECT_EQ(playToEnd(grabber).size(), 5u);
    EXPECT_TRUE(log_.lines().empty()) << log_.lines()[0];
    EXPECT_TRUE(ofVideoSource::namesUri("take:3.webm"));
    EXPECT_FALSE(ofVideoSource::namesUri("take:2.webm"));
    ASSERT_EQ(::chdir("/"), 0);
}

// A damaged AVI loses frames in its middle, a cut one its second half: one line each.
TEST_F(GrabberTest, DamagedOrCutAviSaysSoOnce) {
    runPipeline("videotestsrc num-buffers=60 ! video/x-raw,width=64,height=48,framerate=30/1 ! jpegenc ! avimux "
                "! filesink location=" + path("whole.avi"));
    const std::vector<unsigned char> whole = readFile(path("whole.avi"));
    std::vector<unsigned char> damaged = whole;
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 4000 && i < whole.size(); ++i) damaged[i] ^= 0x5a;
    writeFile(path("damaged.avi"), damaged);
    writeFile(path("cut.avi"), std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 2));
    struct Case {
        const char* name;
        const char* says;
    };
    for (const Case& c : {Case{"damaged.avi", "missing before"}, Case{"cut.avi", "it is cut short"}}) {
        LogCapture log;
        ofVideoGrabber grabber;
        grabber.setSource(ofVideoSource::fromLocation(path(c.name)));
        grabber.setDeliverEveryFrame(true);
        ASSERT_TRUE(grabber.setup(64, 48));
        const size_t frames = playToEnd(grabber).size();
        EXPECT_GT(frames, 10u) << c.name;
        EXPECT_LT(frames, 60u) << c.name;
        EXPECT_FALSE(grabber.hasFailed());
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_NE(log.lines()[0].find(c.says), std::string::npos) << log.lines()[0];
    }
}

TEST_F(GrabberTest, TruncatedFileKeepsTheLastPicture) {
    const std::string clip = writeClip("whole.webm", 40);
    std::vector<unsigned char> bytes = readFile(clip);
    bytes.resize(bytes.size() / 2);
    writeFile(path("half.webm"), bytes);
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::fromLocation(path("half.webm")));
    grabber.setDeliverEveryFrame(true);
    ASSERT_TRUE(grabber.setup(64, 48));
    const std::vector<ofPixels> frames = playToEnd(grabber);
    ASSERT_FALSE(frames.empty());
    EXPECT_LT(frames.size(), 40u);
    EXPECT_TRUE(samePixels(frames.back(), grabber.getPixels()));
    EXPECT_EQ(log_.count({"[warning] file ", "half.webm", "cut short"}), 1);
    EXPECT_EQ(log_.lines().size(), 1u);
}

TEST_F(GrabberTest, TestPictureControlsAreListedAndTakeEffect) {
    ofVideoGrabber grabber;
    EXPECT_TRUE(grabber.getControls().empty());
    grabber.videoSettings(); // nothing open: nothing happens
    EXPECT_FALSE(grabber.isSettingsOpen());

    grabber.setSource(ofVideoSource::testPicture());
    ASSERT_TRUE(grabber.setup(64, 48));
    std::vector<std::string> names;
    for (const ofVideoControl& control : grabber.getControls()) {
        names.push_back(control.name);
        EXPECT_LT(control.min, control.max);
        EXPECT_GE(control.value, control.min);
        EXPECT_LE(control.value, control.max);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HUE", "SATURATION", "BRIGHTNESS", "CONTRAST"}));

    ASSERT_EQ(takeFrames(grabber, 1, 2.0), 1);
    EXPECT_TRUE(hasColour(grabber.getPixels()));

    EXPECT_TRUE(grabber.setControl("SATURATION", -5000)); // clamped to the least: grey
    EXPECT_FALSE(grabber.setControl("EXPOSURE", 1));
    EXPECT_EQ(grabber.getControls()[1].value, grabber.getControls()[1].min);
    takeFrames(grabber, 3, 2.0); // frames queued before the change
    ASSERT_EQ(takeFrames(grabber, 1, 2.0), 1);
    // The coloured balls become grey, up to rounding in the colour conversions.
    const ofPixels& grey = grabber.getPixels();
    for (size_t i = 0; i < grey.size(); i += 3) {
        ASSERT_NEAR(grey[i], grey[i + 1], 2) << "pixel " << i / 3;
        ASSERT_NEAR(grey[i], grey[i + 2], 2) << "pixel " << i / 3;
    }
}

TEST_F(GrabberTest, SettingsToggleWithAnOpenSource) {
    ofVideoGrabber grabber;
    grabber.setSource(ofVideoSource::testPicture());
    ASSERT_TRUE(grabber.setup(64, 48));
    grabber.videoSettings();
    EXPECT_TRUE(grabber.isSettingsOpen());
    grabber.videoSettings();
    EXPECT_FALSE(grabber.isSettingsOpen());
    grabber.videoSettings();
    grabber.close();
    EXPECT_FALSE(grabber.isSettingsOpen());
}

} // namespace
