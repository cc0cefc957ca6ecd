#pragma once
// Fixtures for the video tests: a temporary folder, a log reader and real media made with
// GStreamer inside the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofLog.h"
#include "ofPixels.h"

// Collects every log line while alive.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    // Lines that contain every one of the words.
    int count(const std::vector<std::string>& words) const;

  private:
    static void collect(ofLogLevel level, const std::string& line, void* user);
    std::vector<std::string> lines_;
};

class VideoTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

// Runs a gst-launch description to its end; fails the test on an error.
void runPipeline(const std::string& description);

// Frame `index` of a small deterministic clip: every sample differs between frames.
ofPixels makeFrame(int width, int height, int index);

std::vector<unsigned char> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// Whether two frames hold the same samples.
::testing::AssertionResult samePixels(const ofPixels& expected, const ofPixels& actual);
