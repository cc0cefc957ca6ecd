// libFuzzer target over the settings loader: whatever a settings file holds, loading it into
// the instrument's two panels leaves every control inside its range, and a file the loader
// rejects changes nothing.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PanelSliders.h"
#include "ofApp.h"

namespace {

// One instrument for the whole run, with a chain holding every kind so that every slider
// path the file format knows exists.
struct Instrument {
    std::unique_ptr<ofApp> app;
    PanelSliders sliders;
    SliderValues defaults;
    std::string path;
    std::atomic<int> logLines{0};

    Instrument() {
        ofSetLogSink([](ofLogLevel, const std::string&, void* user) { ++*static_cast<std::atomic<int>*>(user); },
                     &logLines);
        ofSetupHeadless(1024, 768);
        app.reset(new ofApp());
        app->setup();
        for (int kind = XOR; kind <= LIMIT; ++kind) app->addEffect(static_cast<EffectKind>(kind));
        sliders.collect(app->controlPanel);
        sliders.collect(app->chainPanel);
        defaults = SliderValues::of(sliders);
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/kelvane-fuzz-" + std::to_string(getpid()) + ".xml";
    }
    ~Instrument() { std::remove(path.c_str()); }
};

void fail(const char* what) {
    std::fprintf(stderr, "settings_fuzzer: %s\n", what);
    std::abort();
}

void checkRanges(const PanelSliders& sliders) {
    for (const auto* s : sliders.ints)
        if (!inRange(*s)) fail("an integer control left its range");
    for (const auto* s : sliders.floats)
        if (!inRange(*s)) fail("a float control left its range");
}

void loadInto(Instrument& in, ofxPanel& panel) {
    const SliderValues before = SliderValues::of(in.sliders);
    in.logLines = 0;
    if (panel.loadFromFile(in.path)) {
        checkRanges(in.sliders);
    } else {
        if (SliderValues::of(in.sliders) != before) fail("a rejected file changed a control");
        if (in.logLines != 1) fail("a rejected file did not log exactly one line");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instrument in;
    FILE* file = std::fopen(in.path.c_str(), "wb");
    if (!file) fail("cannot write the temporary file");
    if (size && std::fwrite(data, 1, size, file) != size) fail("cannot write the temporary file");
    std::fclose(file);

    loadInto(in, in.app->controlPanel);
    loadInto(in, in.app->chainPanel);
    // Every run starts from the defaults, so a finding replays on its own.
    in.defaults.restore(in.sliders);
    return 0;
}
