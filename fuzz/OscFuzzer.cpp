// libFuzzer target over the OSC packet decoder and the address space behind it: whatever a
// datagram holds (messages, bundles, nesting, every argument type), decoding it and running
// its commands on a set-up instrument leaves every control inside its range, the chain within
// what its commands may build, and answers only what was asked.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessSession.h"
#include "OscControl.h"
#include "PanelSliders.h"

namespace {

// The most messages one input runs: a datagram holds at most 64 KB, so this bounds one run's
// time while reaching every address many times over.
constexpr size_t messagesPerInput = 256;

// Its presets in memory where it can: every input may write some.
struct FuzzedInstrument : testsupport::HeadlessSession {
    PanelSliders controls;
    SliderValues defaults;

    FuzzedInstrument()
        : HeadlessSession("osc-fuzz", Log::dropped, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") {
        start();
        controls.collect(session->controlPanel);
        defaults = SliderValues::of(controls);
    }
};

void fail(const char* what) {
    std::fprintf(stderr, "osc_fuzzer: %s\n", what);
    std::abort();
}

void checkRanges(const ofxGuiGroup& panel) {
    PanelSliders sliders;
    sliders.collect(panel);
    for (const auto* s : sliders.ints)
        if (!inRange(*s)) fail("an integer control left its range");
    for (const auto* s : sliders.floats)
        if (!inRange(*s)) fail("a float control left its range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzedInstrument in;
    control::LiveControl& live = in.session->liveControl;
    std::vector<char> packet(data, data + size);
    size_t messages = 0;
    size_t adds = 0;
    size_t recalls = 0;
    ofxOscDecode(
        packet.data(), packet.size(), "127.0.0.1:9000", 1,
        [&](ofxOscMessage& message) {
            if (messages++ >= messagesPerInput) return;
            const control::Command command = control::OscControl::commandOf(message);
            adds += command.address == "/kelvane/add";
            recalls += command.address == "/kelvane/preset/recall";
            control::ControlArg answer;
            bool answered = false;
            live.run(command, &answer, &answered);
            if (answered && !command.args.empty()) fail("a message with arguments was answered");
        },
        [](const char*) {});
    checkRanges(in.session->controlPanel);
    checkRanges(in.session->chainPanel);
    if (recalls == 0 && in.session->effectChain.size() > adds) fail("the chain grew more than the adds asked");

    // Every run starts from the defaults, an empty chain and no presets, so a finding replays
    // on its own.
    for (size_t left = in.session->effectChain.size(); left > 0; --left) {
        control::ControlArg answer;
        bool answered = false;
        live.run({"/kelvane/delete", {control::ControlArg::integer(0)}, {}}, &answer, &answered);
    }
    if (!in.session->effectChain.empty()) fail("/kelvane/delete 0 did not empty the chain");
    in.defaults.restore(in.controls);
    std::error_code ignored;
    std::filesystem::remove_all(in.folder / "presets", ignored);
    return 0;
}
