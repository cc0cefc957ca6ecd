// The main loop's own cost per frame, one display upload (512 x 384 RGB) into the texture, the
// upload of a 1920 x 1080 picture streamed and from RGB beside a memcpy of its bytes (and of
// its four-byte form, the one copy a driver keeping textures in memory makes), and a
// whole window frame with and without the output window. All but the first need an X display
// (DISPLAY set, e.g. a private Xvfb or the two-monitor Xorg of the tests); without one they are
// skipped.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"
#include "ofTexture.h"

namespace {

// Runs `frames` empty frames on the windowless back end.
class EmptyFrames : public ofBaseApp {
  public:
    explicit EmptyFrames(int frames) : frames_(frames) {}
    void update() override {
        if (++updates_ == frames_) ofExit(0);
    }

  private:
    int frames_;
    int updates_ = 0;
};

void BM_HeadlessLoopFrame(benchmark::State& state) {
    const int frames = 10000;
    for (auto _ : state) {
        ofSetupHeadless(1024, 768);
        ofRunApp(new EmptyFrames(frames));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_HeadlessLoopFrame)->Unit(benchmark::kMillisecond);

// Times the uploads inside setup, where the window's context is current.
class UploadTimer : public ofBaseApp {
  public:
    explicit UploadTimer(benchmark::State& state) : state_(state) {}
    void setup() override {
        ofPixels pixels;
        pixels.allocate(512, 384, OF_PIXELS_RGB);
        ofTexture texture;
        texture.allocate(pixels);
        for (auto _ : state_) {
            pixels[0] = static_cast<unsigned char>(pixels[0] + 1);
            texture.loadData(pixels);
            glFinish(); // count the driver's copy, not just the queueing
        }
        state_.SetBytesProcessed(state_.iterations() * static_cast<int64_t>(pixels.size()));
        ofExit(0);
    }

  private:
    benchmark::State& state_;
};

void BM_TextureUpload512x384(benchmark::State& state) {
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    if (ofRunApp(new UploadTimer(state)) != 0) state.SkipWithError("no X display for an OpenGL context");
}
BENCHMARK(BM_TextureUpload512x384)->Unit(benchmark::kMicrosecond);

constexpr int hdWidth = 1920;
constexpr int hdHeight = 1080;
constexpr size_t hdPictureBytes = size_t(hdWidth) * hdHeight * 3; // 6,220,800

// The main thread's part of putting a 1920 x 1080 picture on the texture, as the instrument
// does it: streamed (map a pixel buffer, which the frame's commit pass fills, not timed here;
// unmap, the driver's copy into the texture) or, for comparison, loaded from RGB client memory
// (which the driver converts). glFinish counts the driver's copy, not just its queueing.
class HdUploadTimer : public ofBaseApp {
  public:
    HdUploadTimer(benchmark::State& state, bool streamed) : state_(state), streamed_(streamed) {}
    void setup() override {
        ofPixels pixels;
        pixels.allocate(hdWidth, hdHeight, OF_PIXELS_RGB);
        ofTexture texture;
        texture.allocate(pixels);
        for (auto _ : state_) {
            if (streamed_) {
                uint8_t* picture = texture.mapStream(pixels);
                if (picture == nullptr) {
                    state_.SkipWithError("no pixel buffer to stream through");
                    break;
                }
                picture[0] = static_cast<uint8_t>(picture[0] + 1);
                texture.unmapStream();
            } else {
                pixels[0] = static_cast<unsigned char>(pixels[0] + 1);
                texture.loadData(pixels);
            }
            glFinish();
        }
        state_.SetBytesProcessed(state_.iterations() * static_cast<int64_t>(hdPictureBytes));
        ofExit(0);
    }

  private:
    benchmark::State& state_;
    bool streamed_;
};

void runHdUpload(benchmark::State& state, bool streamed) {
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    if (ofRunApp(new HdUploadTimer(state, streamed)) != 0 && !state.error_occurred())
        state.SkipWithError("no X display for an OpenGL context");
}

void BM_StreamUpload1920x1080(benchmark::State& state) { runHdUpload(state, true); }
void BM_RgbUpload1920x1080(benchmark::State& state) { runHdUpload(state, false); }
BENCHMARK(BM_StreamUpload1920x1080)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RgbUpload1920x1080)->Unit(benchmark::kMicrosecond)->UseRealTime();

void memcpyBytes(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// What the upload is measured against: a memcpy of the 1920 x 1080 RGB picture.
void BM_MemcpyPicture1920x1080(benchmark::State& state) { memcpyBytes(state, hdPictureBytes); }
BENCHMARK(BM_MemcpyPicture1920x1080)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The least a driver that keeps the texture in memory (llvmpipe) must do on a streamed upload:
// one copy of the 1920 x 1080 picture at four bytes a pixel, 8,294,400 bytes.
void BM_MemcpyRgba1920x1080(benchmark::State& state) { memcpyBytes(state, size_t(hdWidth) * hdHeight * 4); }
BENCHMARK(BM_MemcpyRgba1920x1080)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One window frame as the instrument has it: a 512 x 384 upload, the picture stretched over
// 1024 x 768, present; with the output window also the picture fitted on the last monitor (the
// second one on a two-monitor display). Each frame is timed from the start of update to the
// between-frames calls, which run after both windows are presented; the wait for the next
// refresh is left out. Run both in one process and compare: the output window's extra cost
// is the difference, as a share of the single-window frame.
class WindowFrames : public ofBaseApp {
  public:
    WindowFrames(benchmark::State& state, bool output) : state_(state), output_(output) {}
    void setup() override {
        pixels_.allocate(512, 384, OF_PIXELS_RGB);
        texture_.allocate(pixels_);
        if (!output_) return;
        const std::vector<ofMonitor> monitors = ofGetMonitors();
        std::string error;
        const auto draw = [this](int w, int h) {
            // Fitted: the whole picture with bars, as --aspect fit draws it.
            const float scale = std::min(w / 512.0f, h / 384.0f);
            texture_.draw((w - 512 * scale) / 2, (h - 384 * scale) / 2, 512 * scale, 384 * scale);
        };
        if (monitors.empty() || !ofOpenOutputWindow(monitors.back().number, "bench output", draw, &error)) {
            state_.SkipWithError("no monitor for the output window");
            ofExit(1);
        }
    }
    void update() override {
        if (!state_.KeepRunning()) {
            ofExit(0);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        pixels_[0] = static_cast<unsigned char>(pixels_[0] + 1);
        texture_.loadData(pixels_);
        ofRunBetweenFrames([this, start] {
            glFinish();
            state_.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
    }
    void draw() override { texture_.draw(0, 0, 1024, 768); }

  private:
    benchmark::State& state_;
    bool output_;
    ofPixels pixels_;
    ofTexture texture_;
};

void runWindowFrames(benchmark::State& state, bool output) {
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    if (ofRunApp(new WindowFrames(state, output)) != 0 && !state.error_occurred()) {
        state.SkipWithError("no X display for an OpenGL context");
    }
}

void BM_WindowFrameSingle(benchmark::State& state) { runWindowFrames(state, false); }
void BM_WindowFrameWithOutput(benchmark::State& state) { runWindowFrames(state, true); }
// Every frame waits for the display's refresh, so the count is fixed rather than timed.
BENCHMARK(BM_WindowFrameSingle)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFrameWithOutput)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
