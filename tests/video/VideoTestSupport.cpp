/*
 * Implements the helpers that the video tests share: capturing log lines, giving a test its own
 * folder, running GStreamer pipelines, and making, storing and comparing frames. The log capture
 * is active from its construction to its destruction, and the folder exists from SetUp to
 * TearDown. The frame helpers keep no state, so a test can rebuild an expected frame from its
 * index at any time.
 */
#include "VideoTestSupport.h"

#include <gst/gst.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

LogCapture::LogCapture() { ofSetLogSink(&LogCapture::collect, this); }
// The sink was given a raw pointer to this object, so it must be cleared before lines_ goes away.
LogCapture::~LogCapture() { ofSetLogSink(nullptr, nullptr); }

void LogCapture::collect(ofLogLevel, const std::string& line, void* user) {
    static_cast<LogCapture*>(user)->lines_.push_back(line);
}

// A line counts once however often a word occurs in it, and an empty word list matches every line.
int LogCapture::count(const std::vector<std::string>& words) const {
    int found = 0;
    for (const std::string& line : lines_) {
        bool all = true;
        for (const std::string& word : words) all = all && line.find(word) != std::string::npos;
        found += all ? 1 : 0;
    }
    return found;
}

void VideoTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-video-XXXXXX").string();
    // mkdtemp replaces the X's in place, so folder_ is copied from pattern only after the call has
    // succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
}

void VideoTest::TearDown() {
    std::error_code ignored;
    // Owner rights come back first, because a folder left read-only by a test could not be
    // emptied. The error_code overloads keep a failed cleanup from throwing.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
}

void runPipeline(const std::string& description) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    ASSERT_EQ(error, nullptr) << error->message;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // A timeout yields null, which counts as not ended, just like an error message.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // GStreamer requires an element to be in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // Checked last because ASSERT_TRUE returns at once and would skip the releases above.
    ASSERT_TRUE(ended) << "pipeline did not finish: " << description;
}

ofPixels makeFrame(int width, int height, int index) {
    ofPixels frame;
    frame.allocate(width, height, OF_PIXELS_RGB);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Sample 40 of frame 1 is 280 + 31 = 311, which wraps to 55. As 31 is odd, frames fewer
        // than 256 apart differ in every sample.
        frame[i] = static_cast<unsigned char>((i * 7 + static_cast<size_t>(index) * 31) & 0xff);
    }
    return frame;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

::testing::AssertionResult samePixels(const ofPixels& expected, const ofPixels& actual) {
    // Sizes are compared first so that the loop can use one index for both frames.
    if (expected.getWidth() != actual.getWidth() || expected.getHeight() != actual.getHeight()) {
        return ::testing::AssertionFailure() << "size " << actual.getWidth() << "x" << actual.getHeight()
                                             << ", expected " << expected.getWidth() << "x" << expected.getHeight();
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            return ::testing::AssertionFailure() << "sample " << i << " is " << int(actual[i]) << ", expected "
                                                 << int(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}
