// The sound analysis's cost against the sound it analyses, from one run: BM_AudioAnalysis
// runs ten seconds of made sound (a click track at 120 BPM, tone bursts, a noise floor) at
// 44.1 kHz through the analysis hop by hop, as its thread does. The counter
// "core_per_audio" is the CPU time per second of sound: the share of one core it takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "audio/AudioAnalysis.h"

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<float> madeSound(double seconds) {
    const int rate = audio::AudioAnalysis::rate;
    std::vector<float> sound(size_t(seconds * rate));
    uint32_t state = 1;
    for (size_t i = 0; i < sound.size(); ++i) {
        state = state * 1103515245u + 12345u;
        const double t = double(i) / rate;
        const double sinceBeat = std::fmod(t, 0.5);
        double s = (int((state >> 8) % 2001) - 1000) * 1e-6;
        if (sinceBeat < 0.05) s += 0.8 * std::sin(2 * M_PI * 1000 * sinceBeat) * std::exp(-sinceBeat / 0.01);
        if (std::fmod(t, 2.0) > 1.0) s += 0.3 * std::sin(2 * M_PI * 220 * t);
        sound[i] = float(s);
    }
    return sound;
}

void BM_AudioAnalysis(benchmark::State& state) {
    constexpr double seconds = 10;
    const std::vector<float> sound = madeSound(seconds);
    audio::AudioAnalysis analysis;
    double cpu = 0;
    long runs = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        for (size_t at = 0; at + audio::AudioAnalysis::hopSize <= sound.size(); at += audio::AudioAnalysis::hopSize)
            analysis.process(sound.data() + at);
        cpu += cpuSeconds() - start;
        ++runs;
        benchmark::DoNotOptimize(analysis.values());
    }
    state.counters["core_per_audio"] = cpu / (runs * seconds);
    state.counters["onsets"] = double(analysis.onsets());
}
BENCHMARK(BM_AudioAnalysis)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
