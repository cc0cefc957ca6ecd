// Live control's cost between frames: nothing arriving (one atomic load), the feedback watch,
// a full frame's budget of queued sets (the most a flood can cost a frame), and a preset
// recall (the chain rebuilt once).
#include <benchmark/benchmark.h>

#include <memory>

#include "Command.h"
#include "LiveControl.h"
#include "Session.h"

namespace {

struct Instrument {
    Instrument(bool feedback) {
        ofSetLogSink([](ofLogLevel, const std::string&, void*) {}, nullptr);
        ofSetupHeadless(1024, 768);
        RunOptions options;
        options.dataFolder = "/tmp/kelvane-control-bench";
        if (feedback) options.oscFeedback = "127.0.0.1:9"; // the discard port
        session = std::make_unique<Session>();
        session->configure(options);
        session->setup();
        for (const char* kind : {"xor", "and", "or", "roll", "modulate", "multiply", "mod", "limit"})
            post({"/kelvane/add", {control::ControlArg::string(kind)}, {}});
        session->liveControl.update();
    }
    void post(control::Command command) { session->liveControl.post(std::move(command)); }
    std::unique_ptr<Session> session;
};

void BM_ControlIdle(benchmark::State& state) {
    Instrument instrument(state.range(0) != 0);
    for (auto _ : state) instrument.session->liveControl.update();
}
BENCHMARK(BM_ControlIdle)->Arg(0)->Arg(1)->ArgNames({"feedback"});

// 256 sets: what one frame takes from a flood at most.
void BM_ControlFrameBudget(benchmark::State& state) {
    Instrument instrument(false);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 256; ++i)
            instrument.post({"/kelvane/chain/3/value", {control::ControlArg::integer(i % 8)}, {}});
        state.ResumeTiming();
        instrument.session->liveControl.update();
    }
}
BENCHMARK(BM_ControlFrameBudget);

void BM_ControlPresetRecall(benchmark::State& state) {
    Instrument instrument(false);
    instrument.session->liveControl.storePreset(1);
    for (auto _ : state) instrument.session->liveControl.recallPreset(1);
}
BENCHMARK(BM_ControlPresetRecall);

// One frame's share of a burst of 4,096 chain edits (a full queue) on a chain of
// state.range(1) records: adds (0) or deletes (1). The work budget bounds the frame's cost
// whatever the burst holds; the chain stops at its limit.
void BM_ControlEditBurstFrame(benchmark::State& state) {
    Instrument instrument(false);
    const bool deletes = state.range(0) != 0;
    const auto records = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        ofApp& app = *instrument.session;
        app.effectChain.clear();
        while (app.effectChain.size() < records) app.appendEffect(XOR);
        app.rebuildGui();
        for (int i = 0; i < 4096; ++i) {
            if (deletes)
                instrument.post({"/kelvane/delete", {control::ControlArg::integer(0)}, {}});
            else
                instrument.post({"/kelvane/add", {control::ControlArg::string("mod")}, {}});
        }
        state.ResumeTiming();
        instrument.session->liveControl.update();
        state.PauseTiming();
        while (instrument.session->liveControl.update(), app.effectChain.size() > 0 && deletes) {}
        // Drain what is left, outside the timing.
        for (int frame = 0; frame < 64; ++frame) instrument.session->liveControl.update();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlEditBurstFrame)
    ->ArgsProduct({{0, 1}, {0, 500, 1000}})
    ->ArgNames({"deletes", "records"})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
