// Journaling (--journal) from one run, at 512 x 384 and 1280 x 720, on camera-like frames (a
// moving picture with sensor noise of +-3 levels):
// - BM_JournalMainThread: what the frame pays: the state captured and compared, the changes
//   encoded, the camera frame copied into a free slot of the writer's queue;
// - BM_JournalWriter: the writer thread's work per frame: the pixel filter, zstd level 1 (the
//   journal's) or 3, and the file write; its counters give the bytes a frame takes on disk;
// - BM_Frame: one frame in input mode 6 with the same 8-record chain, on every core, for the
//   fraction the journaling is of a frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FramePipeline.h"
#include "ofApp.h"
#include "ofRecordFile.h"
#include "replay/JournalFormat.h"
#include "replay/JournalState.h"

namespace {

void silence(ofLogLevel, const std::string&, void*) {}

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-journal-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string(".");
}

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A smooth picture with a bright disc moving across it and fresh noise every frame.
ofPixels cameraLikeFrame(int width, int height, int index) {
    ofPixels frame;
    frame.allocate(width, height, OF_PIXELS_RGB);
    const int cx = (index * 7) % width, cy = height / 2, r = height / 5;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
            for (int c = 0; c < 3; ++c) {
                const int base = disc ? 220 : (x * 160 / width + y * 60 / height + c * 20);
                const size_t i = (static_cast<size_t>(y) * width + x) * 3 + c;
                const int noise = static_cast<int>(hash(static_cast<uint32_t>(i) * 31 + index) % 7) - 3;
                frame[i] = static_cast<unsigned char>(std::min(255, std::max(0, base + noise)));
            }
        }
    }
    return frame;
}

std::unique_ptr<ofApp> appAtSize(int width, int height) {
    ofSetLogSink(&silence, nullptr);
    ofSetupHeadless(1024, 768);
    auto app = std::make_unique<ofApp>();
    app->setupAtSize(width, height);
    app->inputModeSlider = 6;
    app->distanceSlider = 8;
    for (int32_t kind = XOR; kind <= LIMIT; ++kind) app->effectChain.push_back(Effect(static_cast<EffectKind>(kind)));
    return app;
}

void BM_JournalMainThread(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto app = appAtSize(width, height);
    const ofPixels frames[2] = {cameraLikeFrame(width, height, 0), cameraLikeFrame(width, height, 1)};
    const std::string folder = makeFolder();
    ofRecordFileWriter writer;
    writer.allocate(8, 256 << 10, frames[0].size());
    writer.open(folder + "/bench.journal");
    std::vector<uint32_t> previous, current;
    previous.reserve(1 << 16);
    current.reserve(1 << 16);
    std::vector<uint8_t> meta;
    meta.reserve(256 << 10);
    replay::captureState(*app, &previous);
    size_t f = 0;
    for (auto _ : state) {
        replay::captureState(*app, &current);
        replay::FrameMeta frame;
        frame.frame = f;
        if (current != previous) frame.changes = replay::chainChange;
        frame.chain = current.data() + replay::fieldWords;
        frame.chainWords = current.size() - replay::fieldWords;
        replay::encodeFrame(frame, &meta);
        const ofPixels& camera = frames[f++ & 1];
        if (writer.push(meta.data(), meta.size(), camera.getData(), camera.size(), false) ==
            ofRecordFileWriter::Push::full) {
            // The writer is slower than this loop: its wait is not the frame's cost.
            state.PauseTiming();
            writer.push(meta.data(), meta.size(), camera.getData(), camera.size(), true);
            state.ResumeTiming();
        }
        current.swap(previous);
    }
    writer.close();
    std::filesystem::remove_all(folder);
    ofSetLogSink(nullptr, nullptr);
}
// A fixed count of frames: each is written to disk, and a timed second of the frame's part
// alone would write gigabytes.
BENCHMARK(BM_JournalMainThread)->Args({512, 384})->Args({1280, 720})->Iterations(600)->Unit(benchmark::kMicrosecond);

// The writer thread's throughput: frames pushed as fast as it takes them (the push waits for
// a free slot), each filtered, compressed with zstd at the level given (the journal's is 1)
// and written to the temporary folder. Real time per frame is the writer's time per frame on
// a loaded machine; writer_cpu_us_per_frame is the CPU it took.
void BM_JournalWriter(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<ofPixels> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(cameraLikeFrame(width, height, i));
    const std::string folder = makeFolder();
    ofRecordFileWriter writer;
    writer.allocate(4, 64, frames[0].size());
    writer.setCompressionLevel(static_cast<int>(state.range(2)));
    writer.setPixelRows(3, static_cast<uint32_t>(width) * 3);
    writer.open(folder + "/bench.journal");
    const uint32_t meta = 0;
    size_t f = 0;
    // The writer thread's CPU: the process's less this thread's (which mostly waits).
    const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        const ofPixels& frame = frames[f++ % frames.size()];
        writer.push(&meta, sizeof meta, frame.getData(), frame.size(), true);
    }
    writer.close();
    const double writerCpu = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                             (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore);
    state.counters["writer_cpu_us_per_frame"] = writerCpu * 1e6 / static_cast<double>(f);
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(static_cast<int64_t>(writer.bytesPushed()));
    state.counters["stored_bytes_per_frame"] = static_cast<double>(writer.bytesWritten()) / static_cast<double>(f);
    state.counters["ratio"] = static_cast<double>(writer.bytesPushed()) / static_cast<double>(writer.bytesWritten());
}
BENCHMARK(BM_JournalWriter)
    ->Args({512, 384, 1})
    ->Args({512, 384, 3})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 3})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_Frame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto app = appAtSize(width, height);
    const ofPixels frames[2] = {cameraLikeFrame(width, height, 0), cameraLikeFrame(width, height, 1)};
    app->processFrame(frames[1]);
    size_t f = 0;
    for (auto _ : state) {
        app->processFrame(frames[f++ & 1]);
        benchmark::ClobberMemory();
    }
    ofSetLogSink(nullptr, nullptr);
}
BENCHMARK(BM_Frame)->Args({512, 384})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
