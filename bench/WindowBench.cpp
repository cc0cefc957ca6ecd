// The main loop's own cost per frame, and one display upload (512 x 384 RGB) into the texture.
// The upload needs an X display (DISPLAY set, e.g. a private Xvfb); without one it is skipped.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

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

} // namespace

BENCHMARK_MAIN();
