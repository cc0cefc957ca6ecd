/*
 * Drives an ofApp without its event loop through a long run of frames while random edits hit its
 * keys, buttons, sliders and window size, and measures how its memory use develops. The
 * constructor of SoakRun sets the app up and makes the camera pictures; run() then goes frame by
 * frame: perhaps an edit, perhaps a settings round trip, then processing, drawing and a memory
 * reading. One generator, started from the seed in the options, supplies the noise in the pictures
 * and each choice of an edit, so adding or removing a draw anywhere shifts all that follow.
 * Results gather in one report, returned at the end.
 */
#include "Soak.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "FramePipeline.h"
#include "PanelSliders.h"
#include "ofApp.h"

// The second number in statm is the resident size in pages: with 4096-byte pages, 25600 of them
// give 25600 * 4 = 102400 KiB. Returns -1 if the file can't be opened or parsed.
long residentKiB() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    if (read != 2) return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

namespace {

using Random = std::mt19937;

// A few camera pictures with texture and gradients; cycling through them keeps the field
// changing every frame.
std::vector<ofPixels> makeCameraFrames(Random& random) {
    std::vector<ofPixels> frames(4);
    for (size_t f = 0; f < frames.size(); ++f) {
        frames[f].allocate(512, 384, OF_PIXELS_RGB);
        for (int y = 0; y < 384; ++y) {
            for (int x = 0; x < 512; ++x) {
                unsigned char* p = frames[f].getData() + (static_cast<size_t>(y) * 512 + x) * 3;
                // Wraps at 256: x = 250 in picture 1 gives 290, stored as 34.
                p[0] = static_cast<unsigned char>(x + 40 * f);
                // One draw per pixel, so the picture size and count also decide where in the
                // random sequence the edits begin.
                p[1] = static_cast<unsigned char>(y * 2 + (random() & 15));
                p[2] = static_cast<unsigned char>(((x / 32 + y / 32 + f) & 1) ? 230 : 20);
            }
        }
    }
    return frames;
}

// What ofApp::update does once the grabber has handed over a frame.
void processFrame(ofApp& app, const ofPixels& camera) {
    app.processFrame(camera);
    app.displayTexture.loadData(app.displayPixels);
    app.resetPending = false;
}

// Both ends are included, and low must not exceed high.
int pick(Random& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

template <class T, size_t N> T pickFrom(Random& random, const T (&values)[N]) {
    return values[pick(random, 0, static_cast<int>(N) - 1)];
}

// Mostly a value the slider could set; otherwise one no slider would ever set.
int intValueFor(Random& random, const ofxSlider<int>& slider) {
    // 7 in 10 stay in range; of the rest, one in five is any 32-bit pattern and the others come
    // from the list.
    if (pick(random, 0, 9) < 7) return pick(random, slider.getMin(), slider.getMax());
    const int hostile[] = {INT_MIN, INT_MAX, -1, slider.getMin() - 1, slider.getMax() + 1,
                           slider.getMax() * 1000, -100000, 1 << 30, 513, 0};
    if (pick(random, 0, 4) == 0) return static_cast<int>(random());
    return pickFrom(random, hostile);
}

float floatValueFor(Random& random, const ofxSlider<float>& slider) {
    if (pick(random, 0, 9) < 7)
        return std::uniform_real_distribution<float>(slider.getMin(), slider.getMax())(random);
    using limits = std::numeric_limits<float>;
    const float hostile[] = {-1e30f, 1e30f, -1e9f, 3e9f, limits::max(), -limits::max(),
                             limits::denorm_min(), -0.0f, limits::quiet_NaN(), limits::infinity(),
                             -limits::infinity(), slider.getMax() * 1000.0f};
    return pickFrom(random, hostile);
}

class SoakRun {
  public:
    explicit SoakRun(const SoakOptions& options)
        : options_(options), random_(options.seed), app_(new ofApp()) {
        app_->setup();
        cameraFrames_ = makeCameraFrames(random_);
    }

    SoakReport run() {
        const auto start = std::chrono::steady_clock::now();
        long nextEdit = 0;
        for (long frame = 0; frame < options_.frames; ++frame) {
            // The first edit falls on frame 0, later ones 1 to 4 frames apart. The round trip
            // comes after the edit, so it also saves values just set out of range.
            if (frame == nextEdit) {
                edit();
                nextEdit = frame + pick(random_, 1, 4);
            }
            if (frame > 0 && frame % 1000 == 0) roundTripSettings();
            processFrame(*app_, cameraFrames_[frame % cameraFrames_.size()]);
            app_->draw();
            report_.longestChain = std::max(report_.longestChain, app_->effectChain.size());
            watchMemory(frame);
            report_.frames = frame + 1;
        }
        report_.rssEndKiB = residentKiB();
        // The last reading may fall between two samples; folding it in keeps the peak from being
        // below the end value.
        report_.rssPeakKiB = std::max(report_.rssPeakKiB, report_.rssEndKiB);
        report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return report_;
    }

  private:
    void watchMemory(long frame) {
        // With warmupFrames at 1000, the warm reading is taken at frame index 999 and the peak is
        // sampled from index 1000 on, every 100 frames.
        if (frame + 1 == options_.warmupFrames) report_.rssWarmKiB = residentKiB();
        if (options_.progress && (frame + 1) % 10000 == 0) options_.progress(frame + 1, residentKiB());
        if (frame + 1 >= options_.warmupFrames && frame % 100 == 0)
            report_.rssPeakKiB = std::max(report_.rssPeakKiB, residentKiB());
    }

    void edit() {
        ++report_.edits;
        ofApp& app = *app_;
        // Taken before the choice; at the limit an add button turn does nothing but still counts
        // as an edit.
        const bool full = app.effectChain.size() >= options_.maxChain;
        switch (pick(random_, 0, 9)) {
        case 0: case 1: case 2: pressKey(full); break;
        case 3: if (!full) app.addButtons[pick(random_, 0, 7)].click(); break;
        case 4: case 5: deleteOne(); break;
        case 6: swapTwo(); break;
        case 7: case 8: changeSlider(); break;
        case 9: resize(); break;
        }
    }

    void pressKey(bool full) {
        static const char keys[] = "xaormudlhsXAORMUDLHSq7 \t";
        // One key in 20 is any code up to 0xffff. The - 2 leaves out the terminating zero: 24
        // characters, sizeof 25, last index 23.
        int key = pick(random_, 0, 19) == 0 ? pick(random_, 0, 0xffff)
                                            : keys[pick(random_, 0, sizeof keys - 2)];
        // A full chain takes no more appends: the key becomes one without a command.
        if (full && isAddKey(key)) key = 'q';
        app_->keyPressed(key);
    }

    static bool isAddKey(int key) {
        // strchr would find the terminator for 0 and cuts its argument to a char, so without the
        // bounds 0x178 would pass as 'x'.
        return key > 0 && key < 128 && std::strchr("xaormudlXAORMUDL", key) != nullptr;
    }

    void deleteOne() {
        ofApp& app = *app_;
        const int last = static_cast<int>(app.effectChain.size()) - 1;
        // An empty chain gives last = -1; the max keeps the range valid, and delete is then
        // clicked with index 0.
        app.v1Slider = pick(random_, 0, 4) == 0 ? intValueFor(random_, app.v1Slider)
                                                 : pick(random_, 0, std::max(last, 0));
        app.deleteButton.click();
    }

    void swapTwo() {
        ofApp& app = *app_;
        app.v1Slider = intValueFor(random_, app.v1Slider);
        app.v2Slider = intValueFor(random_, app.v2Slider);
        app.swapButton.click();
    }

    // Any slider of either panel, the chain's nested ones included; they are found anew
    // each time because every rebuild replaces the nested ones.
    void changeSlider() {
        PanelSliders sliders;
        sliders.collect(app_->controlPanel);
        sliders.collect(app_->chainPanel);
        // One index runs over both lists, ints first: with 10 ints, 12 means floats[2]. At least
        // one slider must exist.
        const int i = pick(random_, 0, static_cast<int>(sliders.size()) - 1);
        if (i < static_cast<int>(sliders.ints.size())) {
            ofxSlider<int>& s = *sliders.ints[i];
            s = intValueFor(random_, s);
        } else {
            ofxSlider<float>& s = *sliders.floats[i - sliders.ints.size()];
            s = floatValueFor(random_, s);
        }
    }

    void resize() {
        const int sizes[][2] = {{0, 0}, {1, 1}, {4000, 3000}, {1024, 768}, {200, 1}, {-1, -1}};
        const auto& size = sizes[pick(random_, 0, 5)];
        app_->windowResized(size[0], size[1]);
    }

    // Saves both panels and loads the file back, as the panel headers do.
    void roundTripSettings() {
        if (options_.settingsPath.empty()) return;
        ofApp& app = *app_;
        // Both panels share the file, and both saves precede either load.
        app.controlPanel.saveToFile(options_.settingsPath);
        app.chainPanel.saveToFile(options_.settingsPath);
        app.controlPanel.loadFromFile(options_.settingsPath);
        app.chainPanel.loadFromFile(options_.settingsPath);
        ++report_.settingsRoundTrips;
    }

    SoakOptions options_;
    Random random_;
    std::unique_ptr<ofApp> app_;
    std::vector<ofPixels> cameraFrames_;
    SoakReport report_;
};

} // namespace

SoakReport runSoak(const SoakOptions& options) {
    SoakRun run(options);
    return run.run();
}
