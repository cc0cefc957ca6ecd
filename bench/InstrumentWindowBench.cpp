// A whole window frame of the instrument at 1280 x 720 against its fast frame alone, in one
// run: the frame (mode 6, an 8-record chain) committing into the texture's stream, the upload,
// the picture and the panels drawn, present. BM_FastFrame1280x720 is the same frame with no
// window. Both on one frame thread, so the difference is the window's share. The window case
// needs an X display (DISPLAY set); without one it is skipped.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "ofApp.h"

namespace {

constexpr int32_t width = 1280;
constexpr int32_t height = 720;

void silence(ofLogLevel, const std::string&, void*) {}

// The instrument at 1280 x 720 in mode 6 with one record of each kind, two random camera
// frames to alternate between, and the reset frame done.
struct Instrument {
    std::unique_ptr<ofApp> app = std::make_unique<ofApp>();
    ofPixels frames[2];
    size_t next = 0;

    void setup() {
        app->frameWorkspace.setThreads(1);
        app->setupAtSize(width, height);
        app->inputModeSlider = 6;
        app->distanceSlider = 8;
        for (int32_t kind = XOR; kind <= LIMIT; ++kind) app->effectChain.push_back(Effect(static_cast<EffectKind>(kind)));
        std::mt19937 rng(7);
        for (ofPixels& frame : frames) {
            frame.allocate(width, height, OF_PIXELS_RGB);
            for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(rng());
        }
        app->processFrame(frames[1]);
    }
    const ofPixels& camera() { return frames[next++ & 1]; }
};

void BM_FastFrame1280x720(benchmark::State& state) {
    ofSetLogSink(&silence, nullptr);
    ofSetupHeadless(1024, 768);
    Instrument instrument;
    instrument.setup();
    for (auto _ : state) {
        instrument.app->processFrame(instrument.camera());
        benchmark::ClobberMemory();
    }
    ofSetLogSink(nullptr, nullptr);
}
BENCHMARK(BM_FastFrame1280x720)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each frame is timed from the start of update to the between-frames calls, after present and
// glFinish; the wait for the next refresh is left out.
class WindowFrames : public ofBaseApp {
  public:
    explicit WindowFrames(benchmark::State& state) : state_(state) {}
    void setup() override {
        instrument_.setup();
        instrument_.app->windowResized(width, height);
    }
    void update() override {
        if (!state_.KeepRunning()) {
            ofExit(0);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        ofApp& app = *instrument_.app;
        uint8_t* picture = app.displayTexture.mapStream(app.displayPixels);
        app.processFrame(instrument_.camera(), picture);
        if (picture != nullptr) {
            app.displayTexture.unmapStream();
        } else {
            app.displayTexture.loadData(app.displayPixels);
        }
        ofRunBetweenFrames([this, start] {
            glFinish();
            state_.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
    }
    void draw() override { instrument_.app->draw(); }

  private:
    benchmark::State& state_;
    Instrument instrument_;
};

void BM_WindowFrame1280x720(benchmark::State& state) {
    ofSetLogSink(&silence, nullptr);
    ofSetupOpenGL(width, height, OF_WINDOW);
    if (ofRunApp(new WindowFrames(state)) != 0 && !state.error_occurred())
        state.SkipWithError("no X display for an OpenGL context");
    ofSetLogSink(nullptr, nullptr);
}
// Every frame waits for the display's refresh, so the count is fixed rather than timed.
BENCHMARK(BM_WindowFrame1280x720)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
