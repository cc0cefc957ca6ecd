// The modulation's cost per frame against the frame it runs before, from one run:
// BM_ModulationFrame is one frame's modulation with 8 LFOs (every shape) and 64 routes over
// the controls of an 8-record chain (the tempo and LFOs moved on, every moved control set),
// with live control's between-frames check; BM_FrameMode6 is one 512 x 384 frame in input mode
// 6 with the same chain, on one thread, through the fast pipeline.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AddressSpace.h"
#include "FramePipeline.h"
#include "LiveControl.h"
#include "Session.h"

namespace {

void silence(ofLogLevel, const std::string&, void*) {}

constexpr const char* kinds[] = {"xor", "and", "or", "roll", "modulate", "multiply", "mod", "limit"};

control::Mistake send(Session& session, const std::string& address, std::vector<control::ControlArg> args) {
    control::ControlArg answer;
    bool answered = false;
    return session.liveControl.run({address, std::move(args), {}}, &answer, &answered);
}

void BM_ModulationFrame(benchmark::State& state) {
    ofSetLogSink(&silence, nullptr);
    ofSetupHeadless(1024, 768);
    RunOptions options;
    options.dataFolder = "/tmp/kelvane-modulation-bench";
    auto session = std::make_unique<Session>();
    session->configure(options);
    session->setup();
    for (const char* kind : kinds) send(*session, "/kelvane/add", {control::ControlArg::string(kind)});
    std::vector<control::AddressedControl> controls;
    control::listControls(*session, &controls);
    for (size_t i = 0; i < 64; ++i) {
        const std::string lfo = "/kelvane/lfo/" + std::to_string(i % 8 + 1);
        send(*session, lfo + "/shape", {control::ControlArg::integer(static_cast<long long>(i % 7))});
        send(*session, "/kelvane/route/add",
             {control::ControlArg::string(lfo), control::ControlArg::string(controls[i % controls.size()].address),
              control::ControlArg::real(0.5)});
    }
    if (session->liveControl.modulation().routes.list().size() != 64) {
        state.SkipWithError("the 64 routes were not all taken");
        return;
    }
    double t = 0;
    for (auto _ : state) session->liveControl.update(t += 1.0 / 60);
    state.SetLabel(std::to_string(controls.size()) + " controls moved");
    ofSetLogSink(nullptr, nullptr);
}
BENCHMARK(BM_ModulationFrame)->Unit(benchmark::kMicrosecond);

void BM_FrameMode6(benchmark::State& state) {
    ofSetLogSink(&silence, nullptr);
    ofSetupHeadless(1024, 768);
    auto app = std::make_unique<ofApp>();
    app->frameWorkspace.setThreads(1);
    app->setupAtSize(512, 384);
    app->inputModeSlider = 6;
    app->distanceSlider = 8;
    for (int32_t kind = XOR; kind <= LIMIT; ++kind) app->effectChain.push_back(Effect(static_cast<EffectKind>(kind)));
    std::mt19937 rng(7);
    ofPixels frames[2];
    for (ofPixels& frame : frames) {
        frame.allocate(app->camWidth, app->camHeight, OF_PIXELS_RGB);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(rng());
    }
    app->processFrame(frames[1]);
    app->resetPending = false;
    size_t f = 0;
    for (auto _ : state) {
        app->processFrame(frames[f++ & 1]);
        benchmark::ClobberMemory();
    }
    ofSetLogSink(nullptr, nullptr);
}
BENCHMARK(BM_FrameMode6)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
