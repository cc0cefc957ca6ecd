// Journaling a frame allocates nothing on the main thread: the state is captured into reserved
// words and the frame copied into a slot allocated at setup, whatever changed before it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "replay/JournalFormat.h"
#include "replay/Journal.h"
#include "support/AllocationCount.h"
#include "ofApp.h"

namespace {

void silence(ofLogLevel, const std::string&, void*) {}

TEST(JournalAllocation, AJournaledFrameAllocatesNothing) {
    ofSetLogSink(&silence, nullptr);
    ofSetupHeadless(1024, 768);
    auto app = std::make_unique<ofApp>();
    app->setup();
    for (int32_t kind = XOR; kind <= LIMIT; ++kind) app->addEffect(static_cast<EffectKind>(kind));
    ofPixels camera;
    camera.allocate(app->camWidth, app->camHeight, OF_PIXELS_RGB);
    std::mt19937 rng(5);
    for (size_t i = 0; i < camera.size(); ++i) camera[i] = static_cast<uint8_t>(rng());

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kelvane-journal-alloc-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    replay::Journal journal;
    journal.configure(folder.string(), true); // a full queue waits: every frame is journaled
    journal.keepSound(48000, 2);
    journal.allocate(app->camWidth, app->camHeight);
    journal.frameStarting(*app, camera, ofFrameRate(60), 0); // the first opens the file, once
    app->processFrame(camera);

    // What changes between frames: nothing, a field value, a chain value, a clear, all of them.
    for (int frame = 0; frame < 40; ++frame) {
        if (frame % 4 == 1) app->transmissionSlider = 0.01f * static_cast<float>(frame);
        if (frame % 4 == 2) app->effectChain[frame % 8].channels = frame % 8;
        if (frame % 4 == 3) app->resetPending = true;
        if (frame % 8 == 0) {
            app->inputModeSlider = frame % 7;
            if (!app->effectChain[0].intParams.empty()) app->effectChain[0].intParams[0] = frame;
        }
        // A frame's sound (a sixtieth of a second) and the analysis's values, moving.
        static const std::vector<float> sound(800 * 2, 0.25f);
        uint64_t values[replay::soundValueWords] = {};
        values[0] = uint64_t(frame % 3);
        const long before = testsupport::allocationsMade();
        journal.addSound(sound.data(), 800, int64_t(frame) * 16666667);
        journal.soundValues(values);
        journal.frameStarting(*app, camera, ofFrameRate(60), int64_t(frame + 1) * 16666667);
        EXPECT_EQ(testsupport::allocationsMade() - before, 0) << "frame " << frame;
        app->processFrame(camera);
    }
    EXPECT_TRUE(journal.finish());
    std::filesystem::remove_all(folder);
    ofSetLogSink(nullptr, nullptr);
}

} // namespace
