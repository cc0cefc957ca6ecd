// libFuzzer target over the preset loader: whatever a preset file holds, reading it gives a
// preset or one reason; a preset that reads is applied with every control inside its range,
// and what a store then writes reads back with nothing odd and recalls the same state.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PanelSliders.h"
#include "Presets.h"
#include "ofApp.h"

namespace {

struct Instrument {
    std::unique_ptr<ofApp> app;
    std::atomic<int> logLines{0};

    Instrument() {
        ofSetLogSink([](ofLogLevel, const std::string&, void* user) { ++*static_cast<std::atomic<int>*>(user); },
                     &logLines);
        ofSetupHeadless(1024, 768);
        app.reset(new ofApp());
        app->setup();
    }
};

void fail(const char* what) {
    std::fprintf(stderr, "preset_fuzzer: %s\n", what);
    std::abort();
}

void checkRanges(ofApp& app) {
    PanelSliders sliders;
    sliders.collect(app.controlPanel);
    sliders.collect(app.chainPanel);
    for (const auto* s : sliders.ints)
        if (!inRange(*s)) fail("an integer control left its range");
    for (const auto* s : sliders.floats)
        if (!inRange(*s)) fail("a float control left its range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instrument in;
    const std::string text(reinterpret_cast<const char*>(data), size);
    control::Preset preset;
    preset.field.emplace_back("untouched", 1);
    std::string problem;
    std::vector<std::string> notes;
    if (!control::presetFromXml(text, &preset, &problem, &notes)) {
        if (problem.empty()) fail("a refused preset gave no reason");
        if (preset.field.size() != 1 || preset.field[0].first != "untouched" || !preset.chain.empty())
            fail("a refused preset changed the preset");
        return 0;
    }
    if (notes.size() > 3) fail("more than one note per kind");
    for (const std::string& note : notes)
        if (note.empty()) fail("an empty note");
    if (preset.chain.size() > size) fail("more records than bytes");

    control::applyPreset(*in.app, preset);
    checkRanges(*in.app);
    if (in.app->effectChain.size() != preset.chain.size()) fail("the chain is not the preset's");

    // Store, then recall: the same state, from a file with nothing odd in it.
    const std::string stored = control::presetToXml(control::capturePreset(*in.app));
    control::Preset again;
    notes.clear();
    if (!control::presetFromXml(stored, &again, &problem, &notes)) fail("a stored preset does not read back");
    if (!notes.empty()) fail("a stored preset reads with a note");
    control::applyPreset(*in.app, again);
    if (control::presetToXml(control::capturePreset(*in.app)) != stored) fail("a recall changed the state");
    return 0;
}
