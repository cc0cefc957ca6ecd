// The fast frame pipeline against the plain steps (computeField, applyEffectChain,
// commitFrame): every buffer identical after every frame of long random sequences, feedback
// included, for every setting and chain the sliders give and many they never give.
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChainTableCache.h"
#include "FramePipeline.h"
#include "InstructionSetCap.h"
#include "ofApp.h"

namespace {

// KELVANE_SIMD caps this run as it caps the program; tests that go through the instruction
// sets themselves put the cap back when they are done.
class InstructionSetCapEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(capInstructionSetsFromEnvironment(&error)) << error;
        // Which kernels this run proves (the best the processor has, or the cap's).
        std::printf("Frame kernels: %s\n", currentInstructionSet().c_str());
    }
};

const ::testing::Environment* const instructionSetCap =
    ::testing::AddGlobalTestEnvironment(new InstructionSetCapEnvironment);

void restoreInstructionSetCap() {
    std::string error;
    capInstructionSetsFromEnvironment(&error);
}

constexpr int32_t inputModes[] = {0, 1, 2, 3, 4, 5, 6, -1, 7, 1000};
constexpr int32_t edgeModes[] = {0, 1, 2, -1, 3, 1000};
constexpr int32_t oddDistances[] = {
    33,  200,  255, 256, 257,  382,   383,       384,           385,       511,
    512, 1000, -1,  -5,  -300, -1000, INT32_MAX, INT32_MAX - 3, INT32_MIN, INT32_MIN + 5};

struct Settings {
    int32_t inputMode = 0;
    int32_t distance = 8;
    int32_t edgeMode = 0;
    float initialization = 1.0f;
    float transmission = 0.22f;
};

std::string describe(const Settings& s, size_t records) {
    std::ostringstream text;
    text << "input mode " << s.inputMode << ", distance " << s.distance << ", edge mode "
         << s.edgeMode << ", initialization " << s.initialization << ", transmission "
         << s.transmission << ", " << records << " records";
    return text.str();
}

// Random frames, chains and settings from one seed; a failure names the seed.
class Scenery {
  public:
    explicit Scenery(uint32_t seed) : rng_(seed) {}

    int32_t pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(rng_);
    }
    template <class T, size_t N> T pickOf(const T (&values)[N]) {
        return values[pick(0, static_cast<int32_t>(N) - 1)];
    }
    float pickFloat(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(rng_);
    }

    // Noise, a smooth picture with a little noise, a flat picture, or the previous frame again.
    void nextFrame(ofPixels& frame) {
        const int32_t w = frame.getWidth();
        const int32_t h = frame.getHeight();
        const int32_t kind = pick(0, 3);
        if (kind == 3) return;
        const int32_t level = pick(0, 255);
        const int32_t phase = pick(0, 255);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    int32_t v = level;
                    if (kind == 0) v = pick(0, 255);
                    if (kind == 1) v = (x * (c + 1) + y * 2 + phase + pick(0, 7)) & 255;
                    frame[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(v);
                }
            }
        }
    }

    // Mostly slider values; now and then one no slider gives.
    Settings nextSettings(int32_t inputMode, int32_t distance, int32_t edgeMode) {
        static constexpr float oddFloats[] = {-3.0f, -0.5f, 1e20f, -1e20f, 3e9f, 1e-30f, 123.0f};
        Settings s;
        s.inputMode = inputMode;
        s.distance = distance;
        s.edgeMode = edgeMode;
        s.initialization = pick(0, 5) == 0 ? pickOf(oddFloats) : pickFloat(0.0f, 10.0f);
        s.transmission = pick(0, 5) == 0 ? pickOf(oddFloats) : pickFloat(0.0f, 2.0f);
        if (pick(0, 30) == 0) s.initialization = std::numeric_limits<float>::quiet_NaN();
        if (pick(0, 30) == 0) s.transmission = std::numeric_limits<float>::infinity();
        return s;
    }

    std::vector<Effect> nextChain() {
        std::vector<Effect> chain;
        const int32_t records = pick(0, 12);
        for (int32_t r = 0; r < records; ++r)
            chain.push_back(nextRecord());
        // Records on every channel, as added from the keys, give every channel one table.
        if (pick(0, 2) == 0) {
            for (Effect& effect : chain)
                effect.channels = 7;
        }
        return chain;
    }

  private:
    Effect nextRecord() {
        static constexpr int32_t oddInts[] = {
            INT32_MIN, INT32_MIN + 1, -513, -65,     -9,       -1, 0, 1, 8, 9, 31, 32,
            33,        256,           513,  1 << 20, INT32_MAX};
        static constexpr float oddFloats[] = {-1e30f, -3e9f,  -101.0f, -0.0f, 1e-30f,
                                              0.49f,  150.0f, 3e9f,    1e30f};
        Effect effect(static_cast<EffectKind>(pick(0, 7)));
        if (pick(0, 25) == 0) effect = Effect(); // an unset record changes nothing
        if (pick(0, 25) == 0) effect.kind = pickOf({8, -1, 100});
        effect.channels = pick(0, 8) == 0 ? pickOf({8, 15, -1, 0, 255}) : pick(0, 7);
        for (ofParameter<int>& p : effect.intParams) {
            p = pick(0, 4) == 0 ? pickOf(oddInts) : pick(p.getMin(), p.getMax());
        }
        for (ofParameter<float>& p : effect.floatParams) {
            p = pick(0, 4) == 0 ? pickOf(oddFloats) : pickFloat(p.getMin(), p.getMax());
            if (pick(0, 30) == 0) p = std::numeric_limits<float>::quiet_NaN();
        }
        return effect;
    }

    std::mt19937 rng_;
};

void silence(ofLogLevel, const std::string&, void*) {}

// A set-up instrument without a window or camera, its buffers resized to the frame size the
// test asks for (small frames put every border case within reach of few samples).
std::unique_ptr<ofApp> headlessApp(int32_t width, int32_t height) {
    ofSetLogSink(&silence, nullptr);
    ofSetupHeadless(1024, 768);
    auto app = std::make_unique<ofApp>();
    app->setup();
    ofSetLogSink(nullptr, nullptr);
    app->camWidth = width;
    app->camHeight = height;
    app->displayPixels.allocate(width, height, OF_PIXELS_RGB);
    app->lastCameraPixels.allocate(width, height, OF_PIXELS_RGB);
    app->lastFieldPixels.allocate(width, height, OF_PIXELS_RGB);
    app->fieldPixels.allocate(width, height, OF_PIXELS_RGB);
    return app;
}

void applySettings(ofApp& app, const Settings& s, const std::vector<Effect>& chain) {
    app.inputModeSlider = s.inputMode;
    app.distanceSlider = s.distance;
    app.edgeModeSlider = s.edgeMode;
    app.initializationSlider = s.initialization;
    app.transmissionSlider = s.transmission;
    app.effectChain = chain; // copies share their values with `chain`
}

// One frame as update runs it, through the plain steps or the fast pipeline.
void plainFrame(ofApp& app, const ofPixels& camera) {
    app.computeField(camera);
    app.applyEffectChain();
    app.commitFrame(camera);
    app.resetPending = false;
}

void fastFrame(ofApp& app, const ofPixels& camera, uint8_t* picture = nullptr) {
    app.processFrame(camera, picture);
    app.resetPending = false;
}

// The streamed picture: every display pixel as red, green, blue, 255.
::testing::AssertionResult pictureIsDisplay(const ofApp& app, const std::vector<uint8_t>& picture) {
    const uint8_t* display = app.displayPixels.getData();
    const size_t pixels = app.displayPixels.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t expected[4] = {display[3 * i], display[3 * i + 1], display[3 * i + 2], 255};
        if (std::memcmp(expected, picture.data() + 4 * i, 4) != 0) {
            return ::testing::AssertionFailure()
                   << "picture pixel " << i << ": " << +picture[4 * i] << " " << +picture[4 * i + 1]
                   << " " << +picture[4 * i + 2] << " " << +picture[4 * i + 3] << ", display "
                   << +display[3 * i] << " " << +display[3 * i + 1] << " " << +display[3 * i + 2];
        }
    }
    return ::testing::AssertionSuccess();
}

// The first differing sample of two buffers, named by pixel and channel.
template <class T>
::testing::AssertionResult sameSamples(const char* name, const T* expected, const T* actual,
                                       size_t n, int32_t width) {
    if (std::memcmp(expected, actual, n * sizeof(T)) == 0) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (expected[i] == actual[i])
        ++i;
    const size_t pixel = i / 3;
    return ::testing::AssertionFailure()
           << name << " differs at x " << pixel % width << ", y " << pixel / width << ", channel "
           << i % 3 << ": plain " << +expected[i] << ", fast " << +actual[i];
}

::testing::AssertionResult sameBuffers(const ofApp& plain, const FrameBuffers& fast) {
    const size_t n = plain.fieldPixels.size();
    const int32_t w = plain.camWidth;
    auto result = sameSamples("fieldPixels", plain.fieldPixels.getData(), fast.field, n, w);
    if (result)
        result =
            sameSamples("lastFieldPixels", plain.lastFieldPixels.getData(), fast.lastField, n, w);
    if (result)
        result = sameSamples("lastCameraPixels", plain.lastCameraPixels.getData(), fast.lastCamera,
                             n, w);
    if (result)
        result = sameSamples("displayPixels", plain.displayPixels.getData(), fast.display, n, w);
    return result;
}


// Two instruments fed the same frames, one by the plain steps and one by the fast pipeline.
class FastAgainstPlain : public ::testing::Test {
  protected:
    void start(int32_t width, int32_t height) {
        plain = headlessApp(width, height);
        fast = headlessApp(width, height);
        camera.allocate(width, height, OF_PIXELS_RGB);
    }
    // `frames` frames with the settings, after a new camera frame each; the buffers must agree
    // after every one.
    void run(Scenery& scenery, const Settings& s, int32_t frames) {
        const std::vector<Effect> chain = scenery.nextChain();
        applySettings(*plain, s, chain);
        applySettings(*fast, s, chain);
        SCOPED_TRACE(describe(s, chain.size()));
        for (int32_t f = 0; f < frames; ++f) {
            scenery.nextFrame(camera);
            plainFrame(*plain, camera);
            fastFrame(*fast, camera);
            ASSERT_TRUE(sameBuffers(*plain, fast->frameBuffers(camera))) << "frame " << f;
        }
    }

    std::unique_ptr<ofApp> plain;
    std::unique_ptr<ofApp> fast;
    ofPixels camera;
};

TEST_F(FastAgainstPlain, EveryInputModeAtCaptureSize) {
    start(512, 384);
    Scenery scenery(1);
    // The first frame is the reset; it is compared as well.
    for (int32_t mode : inputModes) {
        run(scenery, scenery.nextSettings(mode, scenery.pick(0, 32), scenery.pick(0, 2)), 2);
        if (HasFatalFailure()) return;
    }
}

TEST_F(FastAgainstPlain, SpreadModesAtCaptureSizeWithOddDistancesAndEdges) {
    start(512, 384);
    Scenery scenery(2);
    const int32_t distances[] = {0, 1, 8, 32, 255, 256, 382, 383, 384, 385, 1000, -5, INT32_MAX};
    for (int32_t d : distances) {
        const int32_t mode = scenery.pick(5, 6);
        run(scenery, scenery.nextSettings(mode, d, scenery.pickOf(edgeModes)), 1);
        if (HasFatalFailure()) return;
    }
}

// Wrapping edges keep the most rows of camera changes alive: at distance 32 as many as the
// pipeline holds without allocating, beyond it more.
TEST_F(FastAgainstPlain, WrappingEdgesAtTheLongestDistancesAtCaptureSize) {
    start(512, 384);
    Scenery scenery(5);
    for (int32_t d : {32, 33, 100, 191}) {
        for (int32_t mode : {5, 6}) {
            run(scenery, scenery.nextSettings(mode, d, 1), 2);
            if (HasFatalFailure()) return;
        }
    }
}

// Small frames: every distance 0..32 and the odd ones, every edge mode, in runs of frames
// whose settings change as they go; a reset now and then.
TEST_F(FastAgainstPlain, EveryDistanceAndEdgeModeOnSmallFrames) {
    const int32_t sizes[][2] = {{40, 30}, {37, 23}, {64, 2}, {1, 9}, {5, 1}, {100, 64}};
    Scenery scenery(3);
    for (const auto& size : sizes) {
        start(size[0], size[1]);
        for (int32_t edge : edgeModes) {
            for (int32_t d = 0; d <= 32; ++d) {
                const int32_t mode =
                    scenery.pick(0, 9) == 0 ? scenery.pickOf(inputModes) : scenery.pick(5, 6);
                if (scenery.pick(0, 40) == 0) {
                    plain->resetPending = fast->resetPending = true;
                }
                run(scenery, scenery.nextSettings(mode, d, edge), 2);
                if (HasFatalFailure()) return;
            }
            for (int32_t d : oddDistances) {
                run(scenery, scenery.nextSettings(scenery.pick(5, 6), d, edge), 2);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The first frame and the one after a clear carry the reset: with a chain, long or short,
// they take the fused pass (not the plain steps over every record) and give the plain result.
TEST_F(FastAgainstPlain, FirstFrameAndClearWithAChainGiveThePlainResult) {
    struct Case {
        int32_t width, height, records, inputMode, edgeMode;
    };
    const Case cases[] = {
        {512, 384, 30, 6, 0}, {512, 384, 200, 5, 1}, {37, 23, 1000, 6, 2},
        {64, 2, 12, 5, 1},    {1, 9, 50, 6, 0},      {77, 41, 200, 3, 2},
    };
    Scenery scenery(6);
    for (const Case& c : cases) {
        start(c.width, c.height);
        std::vector<Effect> chain;
        while (static_cast<int32_t>(chain.size()) < c.records) {
            for (Effect& effect : scenery.nextChain())
                chain.push_back(std::move(effect));
        }
        chain.resize(static_cast<size_t>(c.records), Effect(XOR));
        Settings s = scenery.nextSettings(c.inputMode, scenery.pick(1, 12), c.edgeMode);
        s.transmission = 1.5f; // a field that does not die out, so the clear has work to do
        applySettings(*plain, s, chain);
        applySettings(*fast, s, chain);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                     describe(s, chain.size()));
        ASSERT_TRUE(plain->resetPending && fast->resetPending);
        for (int32_t f = 0; f < 6; ++f) {
            if (f == 3) {
                plain->clearPicture();
                fast->clearPicture();
                ASSERT_TRUE(plain->resetPending && fast->resetPending);
            }
            scenery.nextFrame(camera);
            plainFrame(*plain, camera);
            fastFrame(*fast, camera);
            ASSERT_TRUE(sameBuffers(*plain, fast->frameBuffers(camera))) << "frame " << f;
        }
    }
}

// Every instruction set Highway compiled and this machine runs, not only the best one.
TEST_F(FastAgainstPlain, EveryInstructionSet) {
    start(77, 41);
    Scenery scenery(4);
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        for (int32_t mode : inputModes) {
            run(scenery,
                scenery.nextSettings(mode, scenery.pick(0, 40) - 4, scenery.pickOf(edgeModes)), 3);
            if (HasFatalFailure()) break;
        }
        if (HasFatalFailure()) break;
    }
    restoreInstructionSetCap();
}

// Every capture size from one pixel to HD, in one to four bands of rows: one plain instrument
// and four fast ones fed the same frames, settings and chains, feedback carried from frame to
// frame. Small sizes take every input mode and edge mode; the large ones (slow on the plain
// path, above all under the sanitizers) the modes whose rows read across band edges.
struct SizeCase {
    int32_t width, height;
    std::vector<int32_t> modes;
    std::vector<int32_t> edges;
    int32_t frames; // per mode and edge mode
};

class FastBandsAgainstPlain : public ::testing::Test {
  protected:
    static constexpr int32_t threadCounts = 4;

    void runCase(const SizeCase& c, Scenery& scenery) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto plain = headlessApp(c.width, c.height);
        std::unique_ptr<ofApp> fast[threadCounts];
        for (int32_t t = 0; t < threadCounts; ++t) {
            fast[t] = headlessApp(c.width, c.height);
            fast[t]->frameWorkspace.setThreads(t + 1);
        }
        ofPixels camera;
        camera.allocate(c.width, c.height, OF_PIXELS_RGB);
        // Each fast instrument also streams its picture, which must be its display.
        std::vector<uint8_t> picture(static_cast<size_t>(c.width) * c.height * 4);
        for (int32_t mode : c.modes) {
            for (int32_t edge : c.edges) {
                const Settings s = scenery.nextSettings(mode, scenery.pick(0, 32), edge);
                const std::vector<Effect> chain = scenery.nextChain();
                SCOPED_TRACE(describe(s, chain.size()));
                applySettings(*plain, s, chain);
                for (auto& app : fast)
                    applySettings(*app, s, chain);
                for (int32_t f = 0; f < c.frames; ++f) {
                    scenery.nextFrame(camera);
                    plainFrame(*plain, camera);
                    for (int32_t t = 0; t < threadCounts; ++t) {
                        std::fill(picture.begin(), picture.end(), 0);
                        fastFrame(*fast[t], camera, picture.data());
                        ASSERT_TRUE(sameBuffers(*plain, fast[t]->frameBuffers(camera)))
                            << (t + 1) << " threads, frame " << f;
                        ASSERT_TRUE(pictureIsDisplay(*fast[t], picture))
                            << (t + 1) << " threads, frame " << f;
                    }
                }
            }
        }
    }
};

TEST_F(FastBandsAgainstPlain, EverySizeAndThreadCount) {
    const std::vector<int32_t> everyMode(std::begin(inputModes), std::end(inputModes));
    const std::vector<int32_t> everyEdge(std::begin(edgeModes), std::end(edgeModes));
    const SizeCase cases[] = {
        {1, 1, everyMode, everyEdge, 3},
        {3, 2, everyMode, everyEdge, 3},
        {333, 201, everyMode, {0, 1, 2}, 2},
        {512, 384, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}, 1},
        {1280, 720, {0, 6}, {0, 1, 2}, 1},
        {1920, 1080, {5, 6}, {1, 2}, 1},
    };
    Scenery scenery(7);
    for (const SizeCase& c : cases) {
        runCase(c, scenery);
        if (HasFatalFailure()) return;
    }
}

// The same under every cap KELVANE_SIMD gives.
TEST_F(FastBandsAgainstPlain, EveryInstructionSetCap) {
    const std::vector<int32_t> everyMode(std::begin(inputModes), std::end(inputModes));
    Scenery scenery(8);
    for (const std::string& cap : instructionSetCapNames()) {
        std::string error;
        ASSERT_TRUE(capInstructionSets(cap.c_str(), &error)) << error;
        SCOPED_TRACE(cap + ": " + currentInstructionSet());
        // Every cap leaves a compiled target; otherwise Highway would run its baseline unnamed.
        ASSERT_NE(currentInstructionSet(), "none");
        runCase({97, 61, everyMode, {0, 1, 2}, 2}, scenery);
        if (HasFatalFailure()) break;
    }
    restoreInstructionSetCap();
}

TEST(InstructionSetCap, NamesCapTheTargetAndUnknownNamesAreRefused) {
    std::string error;
    ASSERT_TRUE(capInstructionSets(nullptr, &error));
    const int64_t supported = hwy::SupportedTargets();
#if HWY_ARCH_ARM_A64
    // NEON is the floor: there is no scalar build of the kernels to cap at.
    ASSERT_TRUE(capInstructionSets("neon", &error));
    EXPECT_EQ(currentInstructionSet(), "NEON");
    if (supported & HWY_SVE) {
        ASSERT_TRUE(capInstructionSets("sve", &error));
        EXPECT_TRUE(currentInstructionSet() == "SVE" || currentInstructionSet() == "SVE_256")
            << currentInstructionSet();
    }
    // x86 names and scalar are refused on Arm, not taken for the floor.
    EXPECT_FALSE(capInstructionSets("scalar", &error));
    EXPECT_FALSE(capInstructionSets("avx2", &error));
    EXPECT_EQ(error, "KELVANE_SIMD=\"avx2\": expected sve2, sve or neon");
#else
    ASSERT_TRUE(capInstructionSets("scalar", &error));
    EXPECT_TRUE(currentInstructionSet() == "EMU128" || currentInstructionSet() == "SCALAR")
        << currentInstructionSet();
    // avx512bw: AVX-512 without the byte permutes, whether the processor has them or not.
    const struct {
        int64_t target;
        const char* cap;
        const char* runs;
    } caps[] = {{HWY_SSE4, "sse4", "SSE4"},
                {HWY_AVX2, "avx2", "AVX2"},
                {HWY_AVX3, "avx512bw", "AVX3"},
                {HWY_AVX3_DL, "avx512", "AVX3_DL"}};
    for (const auto& c : caps) {
        if ((supported & c.target) == 0) continue;
        ASSERT_TRUE(capInstructionSets(c.cap, &error)) << c.cap;
        EXPECT_EQ(currentInstructionSet(), c.runs) << c.cap;
    }
#endif
    EXPECT_FALSE(capInstructionSets("neon9", &error));
#if HWY_ARCH_ARM_A64
    EXPECT_EQ(error, "KELVANE_SIMD=\"neon9\": expected sve2, sve or neon");
#else
    EXPECT_EQ(error, "KELVANE_SIMD=\"neon9\": expected avx512, avx512bw, avx2, sse4 or scalar");
#endif
    restoreInstructionSetCap();
}

// A sample buffer with an inaccessible page right after its last byte, or right before its
// first: a read or write one sample beyond either end faults.
template <class T> class GuardedBuffer {
  public:
    GuardedBuffer(size_t n, bool guardAfter) : n_(n) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        dataBytes_ = (n * sizeof(T) + page_ - 1) / page_ * page_;
        mapped_ = mmap(nullptr, dataBytes_ + 2 * page_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped_ == MAP_FAILED) throw std::bad_alloc();
        auto* base = static_cast<unsigned char*>(mapped_);
        mprotect(base, page_, PROT_NONE);
        mprotect(base + page_ + dataBytes_, page_, PROT_NONE);
        data_ = reinterpret_cast<T*>(guardAfter ? base + page_ + dataBytes_ - n * sizeof(T)
                                                : base + page_);
    }
    ~GuardedBuffer() { munmap(mapped_, dataBytes_ + 2 * page_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    T* data() { return data_; }
    void copyFrom(const T* source) { std::memcpy(data_, source, n_ * sizeof(T)); }

  private:
    size_t n_;
    size_t page_;
    size_t dataBytes_;
    void* mapped_;
    T* data_;
};

// The buffer view itself, on guarded copies evolving by themselves next to the plain
// instrument: the frames after the reset, fed back only through the guarded buffers.
class GuardedAgainstPlain : public ::testing::TestWithParam<bool> {};

TEST_P(GuardedAgainstPlain, NoSampleOutsideTheBuffersIsTouched) {
    const bool guardAfter = GetParam();
    const int32_t sizes[][2] = {{512, 384}, {33, 17}, {3, 2}};
    Scenery scenery(guardAfter ? 5 : 6);
    for (const auto& size : sizes) {
        const int32_t w = size[0];
        const int32_t h = size[1];
        const size_t n = static_cast<size_t>(w) * h * 3;
        auto plain = headlessApp(w, h);
        ofPixels camera;
        camera.allocate(w, h, OF_PIXELS_RGB);
        scenery.nextFrame(camera);
        plainFrame(*plain, camera); // the reset frame

        GuardedBuffer<uint8_t> guardedCamera(n, guardAfter), display(n, guardAfter);
        GuardedBuffer<int32_t> lastCamera(n, guardAfter), lastField(n, guardAfter),
            field(n, guardAfter);
        lastCamera.copyFrom(plain->lastCameraPixels.getData());
        lastField.copyFrom(plain->lastFieldPixels.getData());
        field.copyFrom(plain->fieldPixels.getData());
        display.copyFrom(plain->displayPixels.getData());
        const FrameBuffers buffers{guardedCamera.data(),
                                   lastCamera.data(),
                                   lastField.data(),
                                   field.data(),
                                   display.data(),
                                   w,
                                   h};

        const int32_t frames = w * h > 10000 ? 12 : 60;
        for (int32_t f = 0; f < frames; ++f) {
            const int32_t mode = f < 20 ? inputModes[f % 10] : scenery.pickOf(inputModes);
            const int32_t d =
                scenery.pick(0, 1) ? scenery.pick(0, 32) : scenery.pickOf(oddDistances);
            const Settings s = scenery.nextSettings(mode, d, scenery.pickOf(edgeModes));
            const std::vector<Effect> chain = scenery.nextChain();
            SCOPED_TRACE(describe(s, chain.size()));
            applySettings(*plain, s, chain);
            scenery.nextFrame(camera);
            guardedCamera.copyFrom(camera.getData());

            plainFrame(*plain, camera);
            ChainTables tables;
            buildChainTables(chain, tables);
            runFastFrame(buffers,
                         {s.inputMode, s.distance, s.edgeMode, s.initialization, s.transmission},
                         tables);
            ASSERT_TRUE(sameBuffers(*plain, buffers)) << w << " x " << h << ", frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GuardBeforeAndAfter, GuardedAgainstPlain, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("GuardAfterEnd")
                                               : std::string("GuardBeforeStart");
                         });

// The chain look-up takes a form per chain from its tables' shape: how many byte planes vary,
// whether the ones above are constant or the sign of the plane below, and how many distinct
// tables the varying planes need. One chain per form, each checked for its shape and then
// looked up on every instruction set against the tables.
struct LookUpCase {
    const char* name;
    std::vector<Effect> chain;
    int32_t varyingPlanes;
    bool signExtended;
    int32_t shuffleLookUps;
};

Effect record(EffectKind kind, int32_t channels, float value) {
    Effect effect(kind);
    effect.channels = channels;
    if (kind == MULTIPLY) {
        effect.floatParams[0] = value;
    } else {
        effect.intParams[0] = static_cast<int32_t>(value);
    }
    return effect;
}

// One record of every kind on channel masks that give each channel a table of its own:
// MODULATE beyond 255 on green, MULTIPLY by a large float on blue, then LIMIT 20..300 with the
// remainder (two bytes) or, with `limited` false, no LIMIT and MULTIPLY last (three bytes).
std::vector<Effect> variedRecords(bool limited) {
    std::vector<Effect> chain = {record(XOR, 7, 90), record(AND, 3, 251), record(OR, 6, 5),
                                 record(ROLL, 1, 3), record(MODULATE, 2, 300)};
    if (limited) {
        Effect remainder(LIMIT);
        remainder.intParams[0] = 20;
        remainder.intParams[1] = 300;
        remainder.intParams[2] = 1;
        chain.insert(chain.end(), {record(MULTIPLY, 4, 1000.5f), record(MOD, 5, 200), remainder});
    } else {
        chain.insert(chain.end(), {record(MOD, 5, 200), record(MULTIPLY, 4, 1000.5f)});
    }
    return chain;
}

std::vector<LookUpCase> lookUpCases() {
    std::vector<Effect> defaults;
    for (int32_t r = 0; r < 8; ++r)
        defaults.push_back(Effect(static_cast<EffectKind>(r)));
    Effect remainder(LIMIT);
    remainder.intParams[0] = 20;
    remainder.intParams[1] = 300;
    remainder.intParams[2] = 1;
    remainder.channels = 1;
    return {
        {"constant (the default records)", defaults, 1, false, 0},
        {"one byte, one table for every channel", {record(XOR, 7, 90)}, 1, false, 1},
        {"one byte: a constant, an identity and a table channel",
         {record(AND, 1, 0), record(XOR, 4, 77)}, 1, false, 1},
        {"two bytes, two channels sharing a table",
         {record(XOR, 3, 33), record(MODULATE, 4, 5)}, 2, false, 3},
        {"one byte sign-extended", {record(MODULATE, 7, -128)}, 1, true, 1},
        {"two bytes sign-extended", {record(MULTIPLY, 7, -100.0f)}, 2, true, 2},
        {"one byte under constant high bytes", {record(XOR, 7, 90), record(MODULATE, 7, 512)}, 1,
         false, 1},
        {"three bytes", {record(MULTIPLY, 7, 1000.5f)}, 3, false, 3},
        {"three bytes sign-extended", {record(MULTIPLY, 7, -1000.5f)}, 3, true, 3},
        {"four bytes", {record(MULTIPLY, 7, -70000.5f)}, 4, false, 4},
        {"four bytes on three tables (the scalar form where that is cheaper)",
         {record(XOR, 1, 90), remainder, record(MODULATE, 2, 300), record(MULTIPLY, 4, -70000.5f)},
         4, false, 8},
        {"two bytes on three tables (frame_bench's varied chain)", variedRecords(true), 2, false,
         5},
        {"three bytes on three tables (frame_bench's wide chain)", variedRecords(false), 3, false,
         6},
    };
}

TEST(ChainLookUp, EachFormHasItsShapeAndEqualsTheTablesOnEveryInstructionSet) {
    std::mt19937 rng(11);
    // Rows start at channel 0; 301 samples leave a tail for the caller on every vector width.
    constexpr size_t n = 3 * 100 + 1;
    uint8_t bytes[n];
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    for (size_t v = 0; v < 256; ++v)
        bytes[v] = static_cast<uint8_t>(v * 7); // every byte value on every channel
    for (const LookUpCase& c : lookUpCases()) {
        SCOPED_TRACE(c.name);
        auto tables = std::make_unique<ChainTables>();
        buildChainTables(c.chain, *tables);
        EXPECT_EQ(tables->planes.varyingPlanes, c.varyingPlanes);
        EXPECT_EQ(tables->planes.signExtended, c.signExtended);
        EXPECT_EQ(tables->planes.shuffleLookUps, c.shuffleLookUps);
        // The field on a whole vector (its stores bypass the cache) and one sample off it.
        alignas(64) int32_t fieldStore[n + 1];
        for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
            for (auto [form, shift] :
                 {std::pair{LookUpForm::cheapest, 0}, {LookUpForm::cheapest, 1},
                  {LookUpForm::vector, 0}, {LookUpForm::vector, 1}, {LookUpForm::scalar, 0},
                  {LookUpForm::scalar, 1}}) {
                hwy::SetSupportedTargetsForTest(target);
                SCOPED_TRACE(std::string(hwy::TargetName(target)) + ", form " +
                             std::to_string(static_cast<int>(form)) + ", field shifted by " +
                             std::to_string(shift));
                int32_t* field = fieldStore + shift;
                int32_t lastField[n];
                uint8_t display[n];
                std::memset(field, 0x55, n * sizeof(int32_t));
                std::memset(lastField, 0x55, sizeof(lastField));
                std::memset(display, 0x55, sizeof(display));
                const size_t looked =
                    lookUpChain(bytes, n, tables->planes, field, lastField, display, form);
                // Every set and form leaves the caller less than one vector of 64 bytes.
                EXPECT_GT(looked + 64, n);
                ASSERT_LE(looked, n);
                for (size_t k = 0; k < looked; ++k) {
                    const int32_t expected = tables->field[k % 3][bytes[k]];
                    ASSERT_EQ(field[k], expected) << "sample " << k << ", byte " << +bytes[k];
                    ASSERT_EQ(lastField[k], expected) << "sample " << k;
                    ASSERT_EQ(display[k], clampToByte(expected)) << "sample " << k;
                }
                for (size_t k = looked; k < n; ++k)
                    ASSERT_EQ(display[k], 0x55) << "sample " << k << " written past the count";
            }
        }
        restoreInstructionSetCap();
    }
}

// The field step of modes 5 and 6 on every instruction set against its sample rule, at the
// settings where its vector forms change: the initialization each side of where the scaled
// change may stay in floats (and NaN, infinities, signed zero), previous fields at the int32
// limits and camera changes at the byte limits, so that sums leave 16 bits and the clamp
// saturates both ways. 301 samples take every loop: four vectors, one, and the tail.
TEST(SpreadKernel, EqualsTheSampleRuleAtTheLimitsOnEveryInstructionSet) {
    constexpr size_t n = 301;
    std::mt19937 rng(23);
    std::vector<int16_t> change[5];
    std::vector<int32_t> lastField[4];
    constexpr int32_t fieldExtremes[] = {INT32_MIN, INT32_MIN + 1, -70000, -32769, -1, 0,
                                         255,       256,           32767,  32768,  INT32_MAX};
    for (auto& row : change) {
        row.resize(n);
        for (size_t k = 0; k < n; ++k)
            row[k] = static_cast<int16_t>(k % 5 == 0 ? (k % 2 ? 255 : -255)
                                                     : static_cast<int32_t>(rng() % 511) - 255);
    }
    for (auto& row : lastField) {
        row.resize(n);
        for (size_t k = 0; k < n; ++k)
            row[k] = rng() % 3 == 0 ? fieldExtremes[rng() % std::size(fieldExtremes)]
                                    : static_cast<int32_t>(rng() % 600) - 100;
    }
    SpreadSources sources{};
    for (int32_t p = 0; p < 5; ++p)
        sources.change[p] = change[p].data();
    for (int32_t p = 0; p < 4; ++p)
        sources.lastField[p] = lastField[p].data();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float initializations[] = {1.0f, 0.37f, -0.0f, 10.0f, -3.5f, 1.0e6f,
                                     std::nextafter(1.0e6f, infinity), -1.0e6f, 1.6e6f, 1.7e6f,
                                     3e9f, -1e20f, infinity, -infinity, nan};
    const float gains[] = {0.055f, 0.0f, 0.5f, -0.25f, 1e-30f, 3e9f, nan};
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (int32_t mode : {5, 6}) {
            for (float initialization : initializations) {
                for (float gain : gains) {
                    SCOPED_TRACE(std::string(hwy::TargetName(target)) + ", mode " +
                                 std::to_string(mode) + ", initialization " +
                                 std::to_string(initialization) + ", gain " + std::to_string(gain));
                    uint8_t out[n];
                    std::memset(out, 0x55, sizeof(out));
                    spreadSamples(mode, sources, gain, initialization, n, out);
                    for (size_t k = 0; k < n; ++k)
                        ASSERT_EQ(+out[k], +spreadSample(mode, sources, k, gain, initialization))
                            << "sample " << k;
                }
            }
        }
    }
    restoreInstructionSetCap();
}

// The same chains through whole frames against the plain steps, at a width whose rows end
// off the vectors, under the cap this run has.
TEST_F(FastAgainstPlain, EveryLookUpFormInWholeFrames) {
    start(37, 9);
    Scenery scenery(12);
    for (const LookUpCase& c : lookUpCases()) {
        SCOPED_TRACE(c.name);
        for (int32_t mode : {0, 6}) {
            const Settings s = scenery.nextSettings(mode, scenery.pick(0, 8), scenery.pick(0, 2));
            applySettings(*plain, s, c.chain);
            applySettings(*fast, s, c.chain);
            for (int32_t f = 0; f < 2; ++f) {
                scenery.nextFrame(camera);
                plainFrame(*plain, camera);
                fastFrame(*fast, camera);
                ASSERT_TRUE(sameBuffers(*plain, fast->frameBuffers(camera))) << "frame " << f;
            }
        }
    }
}

// The tables are the plain chain over every byte, channel by channel.
TEST(ChainTables, EmptyChainIsTheIdentity) {
    ChainTables tables;
    buildChainTables({}, tables);
    EXPECT_TRUE(tables.identity);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t v = 0; v < 256; ++v) {
            EXPECT_EQ(tables.field[c][v], v);
        }
    }
}

TEST(ChainTables, EachChannelFollowsItsMaskAndTheOrderOfRecords) {
    Effect flip(XOR);
    flip.intParams[0] = 255;
    flip.channels = 5;
    Effect low(AND);
    low.intParams[0] = 15;
    low.channels = 7;
    Effect down(MODULATE);
    down.intParams[0] = -512;
    down.channels = 2;

    ChainTables tables;
    buildChainTables({flip, low, down}, tables);
    EXPECT_FALSE(tables.identity);
    // 200: XOR 255 gives 55, AND 15 gives 7 (channels 0 and 2); channel 1: 200 AND 15 is 8,
    // minus 512 is -504.
    EXPECT_EQ(tables.field[0][200], 7);
    EXPECT_EQ(tables.field[2][200], 7);
    EXPECT_EQ(tables.field[1][200], -504);

    Effect twice(MULTIPLY);
    twice.floatParams[0] = 2.0f;
    buildChainTables({twice}, tables);
    EXPECT_EQ(tables.field[1][200], 400);
    EXPECT_EQ(tables.field[1][0], 0);
}

TEST(ChainTables, RecordsThatChangeNoByteKeepTheIdentity) {
    Effect masked(XOR);
    masked.channels = 8; // no channel bit
    Effect zero(MODULATE);
    zero.intParams[0] = 0;
    ChainTables tables;
    buildChainTables({masked, zero, Effect()}, tables);
    EXPECT_TRUE(tables.identity);
}

// The cache builds the tables again for every change of the chain's operations, and only then:
// each edit below must give the tables of the chain as it now is, the frame after it the same
// tables without a build.
TEST(ChainTableCache, BuildsAgainOnEveryChangeAndOnlyThen) {
    Effect flip(XOR);
    flip.intParams[0] = 90;
    Effect scale(MULTIPLY);
    scale.floatParams[0] = 0.0f;
    std::vector<Effect> chain = {flip, scale};
    const struct {
        const char* name;
        std::function<void()> edit;
    } edits[] = {
        {"nothing yet", [] {}},
        // A copy shares its parameters: the panel's slider edits the record in the chain.
        {"a value edited through a copy", [&] { flip.intParams[0] = 91; }},
        {"a channel mask", [&] { chain[0].channels = 2; }},
        {"zero's sign", [&] { chain[1].floatParams[0] = -0.0f; }},
        {"a record added", [&] { chain.push_back(Effect(ROLL)); }},
        {"a kind (records swapped)", [&] { swap(chain[0], chain[2]); }},
        {"a record removed", [&] { chain.pop_back(); }},
        {"every record removed", [&] { chain.clear(); }},
    };
    ChainTableCache cache;
    auto expected = std::make_unique<ChainTables>();
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        e.edit();
        const int64_t before = cache.builds();
        const ChainTables& tables = cache.tablesOf(chain);
        EXPECT_EQ(cache.builds(), before + 1);
        buildChainTables(chain, *expected);
        EXPECT_EQ(std::memcmp(tables.field, expected->field, sizeof(tables.field)), 0);
        EXPECT_EQ(tables.identity, expected->identity);
        EXPECT_EQ(&cache.tablesOf(chain), &tables);
        EXPECT_EQ(cache.builds(), before + 1) << "built again without a change";
    }
}

} // namespace
