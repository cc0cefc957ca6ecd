#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VideoTestSupport.h"
#include "ofVideoGrabber.h"
#include "ofVideoRecorder.h"

namespace {

class RecorderTest : public VideoTest {
  protected:
    // Records `count` frames of makeFrame losslessly and closes.
    void record(const std::string& file, int w, int h, int count) {
        ofVideoRecorder recorder;
        recorder.setBlocking(true);
        std::string error;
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
        EXPECT_TRUE(grabber.setup(w, h));
        for (int i = 0; i < 1000 && !grabber.isFinished(); ++i) {
            grabber.update();
            if (grabber.isFrameNew()) frames.push_back(grabber.getPixels());
        }
        return frames;
    }

    LogCapture log_;
};

TEST_F(RecorderTest, RawFramesAreExact) {
    record(path("out.rgb"), 50, 20, 5);
    const std::vector<unsigned char> bytes = readFile(path("out.rgb"));
    ASSERT_EQ(bytes.size(), 5u * 50 * 20 * 3);
    for (int i = 0; i < 5; ++i) {
        const ofPixels frame = makeFrame(50, 20, i);
        EXPECT_TRUE(std::equal(frame.getData(), frame.getData() + frame.size(), bytes.data() + i * frame.size()))
            << "frame " << i;
    }
}

TEST_F(RecorderTest, PngSequenceIsExact) {
    record(path("shot%04d.png"), 50, 20, 4); // odd width: padded rows inside GStreamer
    struct stat info {};
    EXPECT_EQ(stat(path("shot0000.png").c_str(), &info), 0);
    const std::vector<ofPixels> frames = readBack(path("shot%04d.png"), 50, 20);
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(samePixels(makeFrame(50, 20, i), frames[i])) << "frame " << i;
}

TEST_F(RecorderTest, EncodedFilesDecodeWithEveryFrame) {
    for (const char* name : {"out.webm", "out.mkv", "out.avi"}) {
        record(path(name), 64, 48, 9);
        const std::vector<ofPixels> frames = readBack(path(name), 64, 48);
        EXPECT_EQ(frames.size(), 9u) << name;
        if (!frames.empty()) {
            EXPECT_EQ(frames[0].getWidth(), 64) << name;
        }
    }
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(RecorderTest, BadPathsAreRefusedBeforeAnythingStarts) {
    mkdir(path("locked").c_str(), 0500);
    const bool root = geteuid() == 0; // root writes everywhere: no read-only case then
    struct Case {
        std::string file;
        int w;
        const char* words;
    };
    std::vector<Case> cases = {
        {path("missing/out.webm"), 64, "does not exist"},
        {path("out.mp4"), 64, "unknown form"},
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
}

TEST_F(RecorderTest, FullDiskIsOneLineAndAFailedClose) {
    for (const char* name : {"full.rgb", "full.webm"}) {
        LogCapture log;
        ASSERT_EQ(symlink("/dev/full", path(name).c_str()), 0);
        ofVideoRecorder recorder;
        recorder.setBlocking(true);
        std::string error;
        ASSERT_TRUE(recorder.setup(path(name), 64, 48, 30, &error)) << error;
        for (int i = 0; i < 30; ++i) recorder.addFrame(makeFrame(64, 48, i));
        EXPECT_FALSE(recorder.close()) << name;
        EXPECT_EQ(log.count({"[error] recording ", name, "failed"}), 1) << name;
        EXPECT_EQ(log.lines().size(), 1u) << name;
    }
}

TEST_F(RecorderTest, FullQueueDropsAndCountsInsteadOfBlocking) {
    ofVideoRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.setup(path("fast.webm"), 512, 384, 60, &error)) << error;
    const ofPixels frame = makeFrame(512, 384, 0);
    for (int i = 0; i < 120; ++i) recorder.addFrame(frame);
    ofPixels wrongSize = makeFrame(8, 8, 0);
    recorder.addFrame(wrongSize);
    EXPECT_TRUE(recorder.close());
    EXPECT_GT(recorder.framesDropped(), 1);
    EXPECT_EQ(recorder.framesWritten() + recorder.framesDropped(), 121);
    EXPECT_EQ(log_.count({"[error] recording ", "8x8"}), 1);
    EXPECT_EQ(log_.lines().size(), 1u);
}

} // namespace
