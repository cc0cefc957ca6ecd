#pragma once
// A set-up instrument without a window: the windowless back end, no camera (setup logs that
// none is found), every log line captured instead of printed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ofApp.h"
#include "support/CapturedLog.h"

using testsupport::CapturedLog;

class HeadlessApp : public ::testing::Test {
  protected:
    void SetUp() override {
        ofSetLogSink(&CapturedLog::sink, &log);
        ofSetupHeadless(1024, 768);
        app = std::make_unique<ofApp>();
        app->setup();
    }
    void TearDown() override {
        app.reset();
        ofSetLogSink(nullptr, nullptr);
    }

    // A camera frame of the capture size, every sample `value`.
    ofPixels frame(unsigned char value = 0) const {
        ofPixels pixels;
        pixels.allocate(app->camWidth, app->camHeight, OF_PIXELS_RGB);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = value;
        return pixels;
    }
    size_t at(int32_t x, int32_t y, int32_t c) const {
        return (static_cast<size_t>(y) * app->camWidth + x) * 3 + c;
    }

    CapturedLog log;
    std::unique_ptr<ofApp> app;
};
