// One whole frame (field step, effect chain, commit) by the plain steps and by the fast
// pipeline, and the memory traffic floor it is measured against.
//
// BM_FramePlain/<input mode>/<records> and BM_FrameFast/<input mode>/<records>: distance 8,
// edge mode 0; a chain of 1 is one XOR, a chain of 8 one record of every kind, all channels.
// BM_MemcpyFrameBytes: one memcpy of 5,308,416 bytes, the least a frame must move (the camera
// frame, the previous camera and the previous field read; new field, previous camera and
// display written).
//
// BM_FrameFastVaried/<input mode>/<threads> (512 x 384) and BM_FrameFastHD/<input mode>/<threads>
// (1920 x 1080): the fast frame on that many threads with the varied chain below, whose tables
// differ on every channel, are constant on none and span more than one byte (the hard case of
// the chain look-up); BM_MemcpyFrameBytesHD is the HD frame's least traffic, 55,987,200 bytes.
// BM_FrameFastWide/<input mode>/<threads> (512 x 384): the same records without the closing
// LIMIT and with MULTIPLY last, so that blue's values span three bytes.
// BM_ChainLookUp/<chain>/<form>: the chain look-up alone over a 512 x 384 frame of random bytes,
// row by row, in the form chosen (0) or forced (1 the vector form, 2 the scalar one; on AVX3
// the chosen form permutes words where it can, the vector one shuffles bytes): chain 0 one table on
// every channel, 1 two tables, 2 three, 3 the varied chain (five look-ups), 4 the wide one
// (six); what the choice between the forms rests on.
// BM_BuildChainTables/<records>: the chain's tables built for a chain of that many records.
// KELVANE_SIMD caps the instruction set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FramePipeline.h"
#include "InstructionSetCap.h"
#include "ofApp.h"

namespace {

void silence(ofLogLevel, const std::string&, void*) {}

// One record of every kind, on channel masks and with values that give red, green and blue
// each a table of its own that is constant on no plane the look-up reads: MODULATE beyond 255
// on green, MULTIPLY by a large float on blue.
std::vector<Effect> variedChain(bool limited = true) {
    struct Record {
        EffectKind kind;
        int32_t channels;
        int32_t value;
    };
    // Without the closing LIMIT and with MULTIPLY last, blue's values span three bytes.
    const std::vector<Record> records =
        limited ? std::vector<Record>{{XOR, 7, 90}, {AND, 3, 251}, {OR, 6, 5}, {ROLL, 1, 3},
                                      {MODULATE, 2, 300}, {MULTIPLY, 4, 0}, {MOD, 5, 200},
                                      {LIMIT, 7, 20}}
                : std::vector<Record>{{XOR, 7, 90}, {AND, 3, 251}, {OR, 6, 5}, {ROLL, 1, 3},
                                      {MODULATE, 2, 300}, {MOD, 5, 200}, {MULTIPLY, 4, 0}};
    std::vector<Effect> chain;
    for (const Record& r : records) {
        Effect effect(r.kind);
        effect.channels = r.channels;
        if (r.kind == MULTIPLY) {
            effect.floatParams[0] = 1000.5f;
        } else {
            effect.intParams[0] = r.value;
        }
        if (r.kind == LIMIT) {
            effect.intParams[1] = 300; // upper
            effect.intParams[2] = 1;   // the remainder within the range
        }
        chain.push_back(effect);
    }
    return chain;
}

// The varied chain's promise, checked before it is measured: values beyond `largest` on some
// channel.
bool tablesVaried(const std::vector<Effect>& chain, int32_t largest = 255) {
    ChainTables tables;
    buildChainTables(chain, tables);
    bool beyondByte = false;
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t v = 0; v < 256; ++v)
            beyondByte |= tables.field[c][v] > largest || tables.field[c][v] < 0;
        bool constant = true;
        for (int32_t v = 1; v < 256; ++v)
            constant &= tables.field[c][v] == tables.field[c][0];
        if (constant) return false;
        for (int32_t other = 0; other < c; ++other) {
            if (std::equal(std::begin(tables.field[c]), std::end(tables.field[c]), tables.field[other]))
                return false;
        }
    }
    return beyondByte;
}

// A set-up instrument with no window and no camera, two camera frames to alternate between,
// and the reset frame already done.
struct Bench {
    std::unique_ptr<ofApp> app;
    ofPixels frames[2];

    Bench(int32_t inputMode, int32_t records, int32_t width = 512, int32_t height = 384,
          int32_t threads = 1, const std::vector<Effect>* chain = nullptr) {
        ofSetLogSink(&silence, nullptr);
        ofSetupHeadless(1024, 768);
        app = std::make_unique<ofApp>();
        app->frameWorkspace.setThreads(threads);
        app->setupAtSize(width, height);
        app->inputModeSlider = inputMode;
        app->distanceSlider = 8;
        for (int32_t r = 0; r < records; ++r) {
            app->effectChain.push_back(Effect(static_cast<EffectKind>(r % 8)));
        }
        if (chain != nullptr) app->effectChain = *chain;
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
        bench.app->processFrame(bench.frames[f++ & 1]);
        benchmark::ClobberMemory();
    }
}

// The fast frame at a size, on state.range(1) threads, with the varied chain (or the wide one).
void fastVariedFrame(benchmark::State& state, int32_t width, int32_t height, bool wide = false) {
    const std::vector<Effect> chain = variedChain(!wide);
    if (!tablesVaried(chain, wide ? 65535 : 255)) {
        state.SkipWithError("the varied chain's tables are constant, alike or within its bytes");
        return;
    }
    Bench bench(static_cast<int32_t>(state.range(0)), 0, width, height,
                static_cast<int32_t>(state.range(1)), &chain);
    size_t f = 0;
    for (auto _ : state) {
        bench.app->processFrame(bench.frames[f++ & 1]);
        benchmark::ClobberMemory();
    }
    state.SetLabel(currentInstructionSet());
}

void BM_FrameFastVaried(benchmark::State& state) { fastVariedFrame(state, 512, 384); }
void BM_FrameFastHD(benchmark::State& state) { fastVariedFrame(state, 1920, 1080); }
void BM_FrameFastWide(benchmark::State& state) { fastVariedFrame(state, 512, 384, true); }

Effect lookUpRecord(EffectKind kind, int32_t channels, int32_t value) {
    Effect effect(kind);
    effect.channels = channels;
    effect.intParams[0] = value;
    return effect;
}

void BM_ChainLookUp(benchmark::State& state) {
    const std::vector<Effect> chains[] = {
        {lookUpRecord(XOR, 7, 37)},
        {lookUpRecord(XOR, 2, 37), lookUpRecord(ROLL, 5, 3)},
        {lookUpRecord(XOR, 1, 37), lookUpRecord(ROLL, 2, 3), lookUpRecord(AND, 4, 200)},
        variedChain(true),
        variedChain(false),
    };
    const auto tables = std::make_unique<ChainTables>();
    buildChainTables(chains[state.range(0)], *tables);
    const LookUpForm forms[] = {LookUpForm::cheapest, LookUpForm::vector, LookUpForm::scalar};
    const LookUpForm form = forms[state.range(1)];
    constexpr size_t rowSamples = 512 * 3;
    constexpr size_t rows = 384;
    std::vector<uint8_t> bytes(rowSamples * rows);
    std::vector<int32_t> field(bytes.size());
    std::vector<int32_t> lastField(bytes.size());
    std::vector<uint8_t> display(bytes.size());
    std::mt19937 rng(7);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        for (size_t r = 0; r < rows; ++r) {
            const size_t k = r * rowSamples;
            lookUpChain(bytes.data() + k, rowSamples, tables->planes, field.data() + k,
                        lastField.data() + k, display.data() + k, form);
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(currentInstructionSet() + ", " + std::to_string(tables->planes.shuffleLookUps) +
                   " look-ups");
}

// What a frame after a change of the chain pays, and every frame paid before the tables were
// kept: the tables for a chain of state.range(0) records, one of each kind in turn.
void BM_BuildChainTables(benchmark::State& state) {
    std::vector<Effect> chain;
    for (int64_t r = 0; r < state.range(0); ++r)
        chain.push_back(Effect(static_cast<EffectKind>(r % 8)));
    const auto tables = std::make_unique<ChainTables>();
    for (auto _ : state) {
        buildChainTables(chain, *tables);
        benchmark::ClobberMemory();
    }
}

void memcpyFrameBytes(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_MemcpyFrameBytes(benchmark::State& state) { memcpyFrameBytes(state, 5308416); }
void BM_MemcpyFrameBytesHD(benchmark::State& state) { memcpyFrameBytes(state, 55987200); }

void threadArguments(benchmark::internal::Benchmark* b) {
    for (int64_t mode : {0, 6}) {
        for (int64_t threads : {1, 2, 4})
            b->Args({mode, threads});
    }
    // Wall time: the other threads' work is not on the main thread's clock.
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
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
BENCHMARK(BM_FrameFastVaried)->Apply(threadArguments);
BENCHMARK(BM_FrameFastHD)->Apply(threadArguments);
BENCHMARK(BM_FrameFastWide)->Apply(threadArguments);
BENCHMARK(BM_ChainLookUp)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrameBytesHD)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildChainTables)->Arg(1)->Arg(8)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    std::string error;
    if (!capInstructionSetsFromEnvironment(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
