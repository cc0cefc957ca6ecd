// Frame intake and recording: what a frame costs the main thread, and whether the encoders
// keep up with 60 frames per second at the capture size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ofLog.h"
#include "ofVideoGrabber.h"
#include "ofVideoRecorder.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;

std::string makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string(".");
}

ofPixels frameOf(int index) {
    ofPixels frame;
    frame.allocate(kWidth, kHeight, OF_PIXELS_RGB);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 3 + index);
    return frame;
}

// Headless intake of raw frames: decode-free, so this is the pipeline's own cost per frame.
void BM_RawFrameIntake(benchmark::State& state) {
    const std::string folder = makeFolder();
    const std::string file = folder + "/clip.rgb";
    constexpr int kFrames = 60;
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        const ofPixels frame = frameOf(0);
        for (int i = 0; i < kFrames; ++i) std::fwrite(frame.getData(), 1, frame.size(), out);
        std::fclose(out);
    }
    long frames = 0;
    for (auto _ : state) {
        ofVideoGrabber grabber;
        grabber.setSource(ofVideoSource::fromLocation(file));
        grabber.setDeliverEveryFrame(true);
        grabber.setup(kWidth, kHeight);
        while (!grabber.isFinished()) {
            grabber.update();
            frames += grabber.isFrameNew() ? 1 : 0;
        }
    }
    state.SetItemsProcessed(frames);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RawFrameIntake)->UseRealTime()->Unit(benchmark::kMillisecond);

// What addFrame costs the frame loop during a performance: the copy into a free queue slot.
// The writer is let to drain between calls, so every timed call finds room.
void BM_RecorderAddFrame(benchmark::State& state) {
    const std::string folder = makeFolder();
    ofVideoRecorder recorder;
    std::string error;
    if (!recorder.setup(folder + "/take.rgb", kWidth, kHeight, 60, &error)) state.SkipWithError(error.c_str());
    const ofPixels frame = frameOf(0);
    long added = 0;
    for (auto _ : state) {
        while (recorder.framesWritten() + recorder.framesDropped() < added) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        recorder.addFrame(frame);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++added;
    }
    recorder.close();
    state.counters["dropped"] = static_cast<double>(recorder.framesDropped());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecorderAddFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Encoding throughput with nothing dropped: above 60 frames/s the encoder keeps up live.
void BM_RecorderEncode(benchmark::State& state, const char* name) {
    const std::string folder = makeFolder();
    std::vector<ofPixels> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(frameOf(i * 17));
    long written = 0;
    int take = 0;
    for (auto _ : state) {
        // A folder per take: a PNG sequence is never written over an older one.
        const std::string takeFolder = folder + "/" + std::to_string(take++);
        std::filesystem::create_directory(takeFolder);
        ofVideoRecorder recorder;
        recorder.setBlocking(true);
        std::string error;
        if (!recorder.setup(takeFolder + "/" + name, kWidth, kHeight, 60, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        for (int i = 0; i < 60; ++i) recorder.addFrame(frames[i % frames.size()]);
        recorder.close();
        written += recorder.framesWritten();
    }
    state.SetItemsProcessed(written);
    std::filesystem::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_RecorderEncode, raw, "take.rgb")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecorderEncode, webm, "take.webm")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecorderEncode, avi, "take.avi")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecorderEncode, mp4, "take.mp4")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecorderEncode, png, "take%05d.png")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
