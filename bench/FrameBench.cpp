// One whole frame (field step, effect chain, commit) by the plain steps and by the fast
// pipeline, and the memory traffic floor it is measured against.
//
// BM_FramePlain/<input mode>/<records> and BM_FrameFast/<input mode>/<records>: distance 8,
// edge mode 0; a chain of 1 is one XOR, a chain of 8 one record of every kind, all channels.
// BM_MemcpyFrameBytes: one memcpy of 5,308,416 bytes, the least a frame must move (the camera
// frame, the previous camera and the previous field read; new field, previous camera and
// display written).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FramePipeline.h"
#include "ofApp.h"

namespace {

void silence(ofLogLevel, const std::string&, void*) {}

// A set-up instrument with no window and no camera, two camera frames to alternate between,
// and the reset frame already done.
struct Bench {
    std::unique_ptr<ofApp> app;
    ofPixels frames[2];

    Bench(int32_t inputMode, int32_t records) {
        ofSetLogSink(&silence, nullptr);
        ofSetupHeadless(1024, 768);
        app = std::make_unique<ofApp>();
        app->setup();
        app->inputModeSlider = inputMode;
        app->distanceSlider = 8;
        for (int32_t r = 0; r < records; ++r) {
            app->effectChain.push_back(Effect(static_cast<EffectKind>(r % 8)));
        }
        std::mt19937 rng(7);
        for (ofPixels& frame : frames) {
            frame.allocate(app->camWidth, app->camHeight, OF_PIXELS_RGB);
            for (size_t i = 0; i < frame.size(); ++i)
                frame[i] = static_cast<uint8_t>(rng());
        }
        app->computeField(frames[1]);
        app->applyEffectChain();
        app->commitFrame(frames[1]);
        app->resetPending = false;
    }
    ~Bench() { ofSetLogSink(nullptr, nullptr); }
};

void BM_FramePlain(benchmark::State& state) {
    Bench bench(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    size_t f = 0;
    for (auto _ : state) {
        const ofPixels& camera = bench.frames[f++ & 1];
        bench.app->computeField(camera);
        bench.app->applyEffectChain();
        bench.app->commitFrame(camera);
        benchmark::ClobberMemory();
    }
}

void BM_FrameFast(benchmark::State& state) {
    Bench bench(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    size_t f = 0;
    for (auto _ : state) {
        runFastFrame(*bench.app, bench.frames[f++ & 1]);
        benchmark::ClobberMemory();
    }
}

void BM_MemcpyFrameBytes(benchmark::State& state) {
    constexpr size_t bytes = 5308416;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void frameArguments(benchmark::internal::Benchmark* b) {
    for (int64_t mode : {0, 4, 5, 6}) {
        for (int64_t records : {0, 1, 8})
            b->Args({mode, records});
    }
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_FramePlain)->Apply(frameArguments);
BENCHMARK(BM_FrameFast)->Apply(frameArguments);
BENCHMARK(BM_MemcpyFrameBytes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
