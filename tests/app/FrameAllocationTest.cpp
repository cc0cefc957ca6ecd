// A frame through the fast pipeline allocates nothing: the frame cycle runs at camera rate for
// a whole performance, and an allocation there can stall it. Counts every allocation.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "support/AllocationCount.h"
#include "FramePipeline.h"
#include "ofApp.h"

namespace {

void silence(ofLogLevel, const std::string&, void*) {}

struct Case {
    int32_t inputMode, distance, edgeMode;
};

// Every input mode path, and the edge mode that keeps the most rows of camera changes alive at
// the longest distance the controls give.
const Case cases[] = {{0, 8, 0}, {4, 8, 0}, {5, 8, 2}, {6, 8, 0}, {6, 32, 1}, {6, 0, 0}};

TEST(FrameAllocation, FastFramesAllocateNothing) {
    ofSetLogSink(&silence, nullptr);
    ofSetupHeadless(1024, 768);
    auto app = std::make_unique<ofApp>();
    app->setup();
    for (int32_t kind = XOR; kind <= LIMIT; ++kind)
        app->addEffect(static_cast<EffectKind>(kind));
    ofPixels camera;
    camera.allocate(app->camWidth, app->camHeight, OF_PIXELS_RGB);
    std::mt19937 rng(11);
    for (size_t i = 0; i < camera.size(); ++i)
        camera[i] = static_cast<uint8_t>(rng());
    app->processFrame(camera); // the reset frame
    app->resetPending = false;

    // In bands of rows on one to four threads, as --threads sets them before set-up.
    for (int32_t threads = 1; threads <= 4; ++threads) {
        app->frameWorkspace.setThreads(threads);
        app->frameWorkspace.allocate(app->camWidth, app->camHeight);
        for (const Case& c : cases) {
            app->inputModeSlider = c.inputMode;
            app->distanceSlider = c.distance;
            app->edgeModeSlider = c.edgeMode;
            const long before = testsupport::allocationsMade();
            for (int frame = 0; frame < 3; ++frame)
                app->processFrame(camera);
            EXPECT_EQ(testsupport::allocationsMade() - before, 0)
                << threads << " threads, input mode " << c.inputMode << ", distance " << c.distance
                << ", edge mode " << c.edgeMode;
        }
    }
    ofSetLogSink(nullptr, nullptr);
}

} // namespace
