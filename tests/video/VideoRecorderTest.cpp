/*
 * Drives the recorder with generated frames and checks what reaches the disk, what the counters
 * and the log say, and how a take ends when a path is bad, the disk fills or the encoder stalls.
 * Frames go in through addFrame after a successful setup, and close comes before the finished take
 * is read back as raw bytes, through the grabber, or through the media probe. Tests that need
 * exact frame counts turn blocking on; the last one leaves it off to force drops.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "MediaProbe.h"
#include "TmpfsMount.h"
#include "VideoTestSupport.h"
#include "ofVideoFrameWriter.h"
#include "ofVideoGrabber.h"
#include "ofVideoRecorder.h"

namespace {

class RecorderTest : public VideoTest {
  protected:
    // Records `count` frames of makeFrame losslessly and closes.
    void record(const std::string& file, int w, int h, int count) {
        ofVideoRecorder recorder;
        // The zero-dropped check below depends on this: without blocking, a full queue drops
        // frames.
        recorder.setBlocking(true);
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller
        // still goes on to its own checks.
        ASSERT_TRUE(recorder.setup(file, w, h, 30, &error)) << error;
        EXPECT_TRUE(recorder.isRecording());
        for (int i = 0; i < count; ++i) recorder.addFrame(makeFrame(w, h, i));
        EXPECT_TRUE(recorder.close());
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.framesWritten(), count);
        EXPECT_EQ(recorder.framesDropped(), 0);
    }
    // Every frame the grabber reads back from a recording.
    std::vector<ofPixels> readBack(const std::string& location, int w, int h) {
        ofVideoGrabber grabber;
        grabber.setSource(ofVideoSource::fromLocation(location));
        grabber.setDeliverEveryFrame(true);
        std::vector<ofPixels> frames;
        // EXPECT instead of ASSERT, because ASSERT needs a function that returns void. After a
        // failed setup the caller gets whatever was collected, perhaps nothing.
        EXPECT_TRUE(grabber.setup(w, h));
        // The cap of 1000 updates keeps a grabber that never finishes from hanging the test. An
        // update adds at most one frame, so it also limits the length of a readable take.
        for (int i = 0; i < 1000 && !grabber.isFinished(); ++i) {
            grabber.update();
            if (grabber.isFrameNew()) frames.push_back(grabber.getPixels());
        }
        return frames;
    }

    // GoogleTest builds a new fixture for every test, so the lines captured here belong to one
    // test.
    LogCapture log_;
};

TEST_F(RecorderTest, RawFramesAreExact) {
    record(path("out.rgb"), 50, 20, 5);
    const std::vector<unsigned char> bytes = readFile(path("out.rgb"));
    // A frame is 50 * 20 * 3 = 3000 bytes, so five make exactly 15000: the raw form has no header
    // and no row padding. Frame 2, for example, starts at byte 6000.
    ASSERT_EQ(bytes.size(), 5u * 50 * 20 * 3);
    for (int i = 0; i < 5; ++i) {
        const ofPixels frame = makeFrame(50, 20, i);
        EXPECT_TRUE(std::equal(frame.getData(), frame.getData() + frame.size(), bytes.data() + i * frame.size()))
            << "frame " << i;
    }
}

TEST_F(RecorderTest, PngSequenceIsExact) {
    // A row is 50 * 3 = 150 bytes, which GStreamer rounds up to 152, so code that ignored the
    // stride would shear the picture. A width of 64 gives 192 bytes and no padding.
    record(path("shot%04d.png"), 50, 20, 4); // odd width: padded rows inside GStreamer
    struct stat info {};
    // Numbering starts at 0, not 1.
    EXPECT_EQ(stat(path("shot0000.png").c_str(), &info), 0);
    const std::vector<ofPixels> frames = readBack(path("shot%04d.png"), 50, 20);
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(samePixels(makeFrame(50, 20, i), frames[i])) << "frame " << i;
}

TEST_F(RecorderTest, EncodedFilesDecodeWithEveryFrame) {
    for (const char* name : {"out.webm", "out.mkv", "out.avi", "out.mp4"}) {
        record(path(name), 64, 48, 9);
        const std::vector<ofPixels> frames = readBack(path(name), 64, 48);
        // Only the count and the width are compared, not the pixels. EXPECT lets the other
        // containers run after a failure, hence the guard before frames[0].
        EXPECT_EQ(frames.size(), 9u) << name;
        if (!frames.empty()) {
            EXPECT_EQ(frames[0].getWidth(), 64) << name;
        }
    }
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(RecorderTest, BadPathsAreRefusedBeforeAnythingStarts) {
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    mkdir(path("locked").c_str(), 0500);
    // The link's own name looks like an ordinary recording, so the refusal has to come from the
    // type of its target, a device.
    ASSERT_EQ(symlink("/dev/full", path("full.webm").c_str()), 0);
    mkdir(path("older").c_str(), 0700);
    // Number 7 is written before 3, yet the message expected below names shot0003.png, the lowest
    // number that matches the pattern.
    writeFile(path("older/shot0007.png"), {1});
    writeFile(path("older/shot0003.png"), {1});
    writeFile(path("older/shot3.png"), {1}); // not of the pattern: 3 would be shot0003
    const bool root = geteuid() == 0; // root writes everywhere: no read-only case then
    struct Case {
        std::string file;
        int w;
        const char* words;
    };
    std::vector<Case> cases = {
        {path("missing/out.webm"), 64, "does not exist"},
        {path("out.mov"), 64, "unknown form"},
        {path("full.webm"), 64, "is not a regular file"},
        {path("older/shot%04d.png"), 64, "older/shot0003.png already exists"},
        {path("out"), 64, "unknown form"},
        {path("shot%04d.jpg"), 64, "unknown form"},
        {path("out.rgb"), 0, "must be positive"},
        {path("out.webm/"), 64, "unknown form"},
    };
    if (!root) cases.push_back({path("locked/out.avi"), 64, "not writable"});
    for (const Case& c : cases) {
        ofVideoRecorder recorder;
        std::string error;
        EXPECT_FALSE(recorder.setup(c.file, c.w, 48, 30, &error)) << c.file;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_TRUE(recorder.close()); // nothing to finish
    }
    // Nothing was created on the way.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"full.webm", "locked", "older"}));
}

// Frames of noise compress badly, so a small disk fills within a few dozen.
ofPixels noiseFrame(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    ofPixels frame;
    frame.allocate(width, height, OF_PIXELS_RGB);
    // The cast keeps the low eight bits of each draw. The same seed gives the same picture on
    // every run.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(random());
    return frame;
}

// A real disk that fills up: every form ends the take with one line naming the cause, within a
// bound, keeps the frames written so far where the form allows, and leaves no temporary file.
TEST_F(RecorderTest, FullDiskEndsTheTakeWithOneLineAndKeepsTheFramesSoFar) {
    struct Case {
        const char* name;
        bool playable; // the form can be read back after being cut off
    };
    for (const Case c : {Case{"full.rgb", true}, Case{"full.webm", true}, Case{"full.mkv", true},
                         Case{"full.avi", true}, Case{"full.mp4", false}, Case{"full%04d.png", true}}) {
        SCOPED_TRACE(c.name);
        // The hash gives a separate folder name per form, in digits only, so the % of the numbered
        // pattern stays out of the folder part of the path.
        const std::string disk = path(std::string("disk-") + std::to_string(std::hash<std::string>()(c.name)));
        ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
        testsupport::TmpfsMount mount(disk, "300k");
        // Skipping returns from the whole test, so the remaining forms are not tried either.
        if (!mount.ok()) GTEST_SKIP() << mount.why();
        const std::string file = disk + "/" + c.name;
        // A capture of its own for each form, so that the single line asserted below is counted
        // per form.
        LogCapture log;
        ofVideoRecorder recorder;
        recorder.setBlocking(true);
        std::string error;
        ASSERT_TRUE(recorder.setup(file, 160, 120, 30, &error)) << error;
        const auto start = std::chrono::steady_clock::now();
        int offered = 0;
        // The index doubles as the noise seed, so successive frames differ and an encoder gains
        // little from comparing them. Raw frames take 160 * 120 * 3 = 57600 bytes: five (288000)
        // fit in 300 KiB (307200), a sixth does not.
        for (; offered < 3000 && !recorder.hasFailed(); ++offered) {
            recorder.addFrame(noiseFrame(160, 120, static_cast<unsigned>(offered)));
        }
        EXPECT_TRUE(recorder.hasFailed()) << "300 KB took " << offered << " frames";
        // False because the take failed; closing a recorder whose setup was refused returns true.
        EXPECT_FALSE(recorder.close());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        EXPECT_EQ(recorder.error(), "No space left on device");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count({"[error] recording ", c.name, " failed: No space left on device; "}), 1)
            << log.lines()[0];
        // Nothing else is in the folder: no temporary file stays behind.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk)) names.push_back(entry.path().filename());
        if (std::string(c.name) == "full.rgb") {
            ASSERT_EQ(names, std::vector<std::string>{"full.rgb"});
            const size_t bytes = readFile(file).size();
            EXPECT_GT(bytes, 0u);
            // A sixth frame that was only partly written must not remain at the end of the file.
            EXPECT_EQ(bytes % (160 * 120 * 3), 0u) << "whole frames only";
        } else if (std::string(c.name) == "full%04d.png") {
            ASSERT_FALSE(names.empty());
            EXPECT_EQ(readBack(file, 160, 120).size(), names.size()) << "every image that stays is whole";
        } else if (c.playable) {
            ASSERT_EQ(names, std::vector<std::string>{c.name});
            EXPECT_EQ(recorder.keptAt(), file);
            const testsupport::MediaProbe probe = testsupport::probeMedia(file);
            EXPECT_GT(probe.frames, 0) << probe.error;
        } else {
            // A cut-off MP4 may be kept or removed, but nothing may lie beside it.
            EXPECT_LE(names.size(), 1u);
        }
    }
}

// An existing file stays as it was while a take is written, and is replaced by the whole take.
TEST_F(RecorderTest, AnExistingFileIsReplacedByAWholeTakeOnly) {
    for (const char* name : {"take.rgb", "take.webm"}) {
        SCOPED_TRACE(name);
        const std::vector<unsigned char> older(1000, 42);
        writeFile(path(name), older);
        ofVideoRecorder recorder;
        recorder.setBlocking(true);
        std::string error;
        ASSERT_TRUE(recorder.setup(path(name), 64, 48, 30, &error)) << error;
        for (int i = 0; i < 5; ++i) recorder.addFrame(makeFrame(64, 48, i));
        EXPECT_EQ(readFile(path(name)), older) << "untouched while the take runs";
        ASSERT_TRUE(recorder.close());
        EXPECT_EQ(recorder.keptAt(), path(name));
        EXPECT_EQ(readBack(path(name), 64, 48).size(), 5u);
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) files += entry.is_regular_file();
        EXPECT_EQ(files, 1) << "no temporary file left";
        // Without this the next name would find two regular files and fail the count above.
        std::filesystem::remove(path(name));
    }
}

// Frames are stamped by the rate, an exact fraction, or by the times given.
TEST_F(RecorderTest, TimestampsFollowTheRateOrTheGivenTimes) {
    {
        ofVideoRecorder recorder;
        recorder.setBlocking(true);
        std::string error;
        // 90 frames at 30000/1001 per second last 90 * 1001 / 30000 = 3.003 s. The tolerance of
        // 0.04 s is a little more than one frame.
        ASSERT_TRUE(recorder.setup(path("ntsc.mp4"), 64, 48, ofFrameRate(30000, 1001), &error)) << error;
        for (int i = 0; i < 90; ++i) recorder.addFrame(makeFrame(64, 48, i));
        ASSERT_TRUE(recorder.close());
        const testsupport::MediaProbe probe = testsupport::probeMedia(path("ntsc.mp4"));
        EXPECT_EQ(probe.error, "");
        EXPECT_EQ(probe.frames, 90);
        EXPECT_NEAR(probe.seconds, 3.003, 0.04);
        EXPECT_NE(probe.videoCaps.find("video/x-h264"), std::string::npos) << probe.videoCaps;
        EXPECT_NE(probe.videoCaps.find("profile=(string)high"), std::string::npos) << probe.videoCaps;
    }
    for (const char* name : {"times.mp4", "times.webm", "times.mkv"}) {
        SCOPED_TRACE(name);
        ofVideoRecorder recorder;
        recorder.setBlocking(true);
        std::string error;
        ASSERT_TRUE(recorder.setup(path(name), 64, 48, 30, &error)) << error;
        // Ten frames over 4.5 s, unevenly: the take lasts as long as they did.
        const uint64_t ms = 1000000;
        // Times are in milliseconds here and passed in nanoseconds: 4500 becomes 4500000000, which
        // needs more than 32 bits.
        for (uint64_t at : {0, 100, 200, 1000, 1500, 2000, 3000, 3900, 4400, 4500}) {
            recorder.addFrame(makeFrame(64, 48, static_cast<int>(at)), at * ms);
        }
        ASSERT_TRUE(recorder.close());
        const testsupport::MediaProbe probe = testsupport::probeMedia(path(name));
        EXPECT_EQ(probe.error, "");
        EXPECT_EQ(probe.frames, 10);
        EXPECT_NEAR(probe.lastSeconds - probe.firstSeconds, 4.5, 0.04);
        // The last frame has no successor to end it, so it counts for one frame at the nominal
        // rate: 4.5 + 0.033 = 4.533 s.
        EXPECT_NEAR(probe.seconds, 4.5 + 1.0 / 30, 0.07);
    }
}

// An encoder that stops taking frames is given up after a bounded wait, with its reason.
TEST_F(RecorderTest, AStuckEncoderEndsTheTakeWithinABound) {
    LogCapture log;
    std::string error;
    // The sink waits for an hour's timestamp on the clock: nothing moves after the first frame.
    auto writer = ofOpenVideoPipelineWriter("fakesink sync=true", 64, 48, 30, &error);
    ASSERT_TRUE(writer) << error;
    ofVideoRecorder recorder;
    recorder.setBlocking(true);
    // The recorder takes over the writer, so it must not be used here afterwards. The name "stuck"
    // stands in for a file name in the log line.
    ASSERT_TRUE(recorder.setup(std::move(writer), "stuck", 64, 48, 30));
    const auto start = std::chrono::steady_clock::now();
    const uint64_t hour = 3600ULL * 1000000000ULL;
    // Frame 0 is due at once, frame 1 an hour later, so the sink holds it and the buffers behind
    // it fill up. The loop ends as soon as the recorder gives up.
    for (int i = 0; i < 40 && !recorder.hasFailed(); ++i) recorder.addFrame(makeFrame(64, 48, i), i * hour);
    EXPECT_FALSE(recorder.close());
    // Leaves room for the 10 s wait plus the time close needs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45));
    EXPECT_EQ(recorder.error(), "the encoder took no frame for 10 s");
    EXPECT_EQ(log.count({"[error] recording stuck failed: the encoder took no frame for 10 s"}), 1);
}

TEST_F(RecorderTest, FullQueueDropsAndCountsInsteadOfBlocking) {
    // Blocking stays off here, so addFrame drops a frame when the queue is full.
    ofVideoRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.setup(path("fast.webm"), 512, 384, 60, &error)) << error;
    // Made once ahead of the loop, so that drawing frames does not slow the offers down and give
    // the encoder time to catch up.
    const ofPixels frame = makeFrame(512, 384, 0);
    for (int i = 0; i < 120; ++i) recorder.addFrame(frame);
    ofPixels wrongSize = makeFrame(8, 8, 0);
    recorder.addFrame(wrongSize);
    EXPECT_TRUE(recorder.close());
    // The frame of the wrong size accounts for one drop, so more than one proves that the queue
    // dropped some too. Written and dropped must add up to the 120 + 1 frames offered.
    EXPECT_GT(recorder.framesDropped(), 1);
    EXPECT_EQ(recorder.framesWritten() + recorder.framesDropped(), 121);
    EXPECT_EQ(log_.count({"[error] recording ", "8x8"}), 1);
    // The one line is about the wrong size: drops from a full queue are counted but not logged,
    // and close still succeeds.
    EXPECT_EQ(log_.lines().size(), 1u);
}

} // namespace
