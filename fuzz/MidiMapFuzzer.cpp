// libFuzzer target over the MIDI-map loader: whatever a map file holds, reading it gives the
// bindings or one reason with the map untouched; every binding read is on a channel 1..16, a
// number 0..127 and a /kelvane/ address, and what a save writes reads back as the same map.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MidiMap.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "midi_map_fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    control::MidiMap map;
    control::MidiBinding old;
    old.channel = 3;
    old.number = 4;
    old.address = "/kelvane/distance";
    map.bind(old);
    const std::string before = map.toXml();
    std::string problem;
    if (!map.fromXml(text, &problem)) {
        if (problem.empty()) fail("a refused map gave no reason");
        if (map.toXml() != before) fail("a refused map changed the map");
        return 0;
    }
    for (const control::MidiBinding& binding : map.bindings()) {
        if (binding.channel < 1 || binding.channel > 16) fail("a channel outside 1..16");
        if (binding.number < 0 || binding.number > 127) fail("a number outside 0..127");
        if (binding.address.compare(0, 9, "/kelvane/") != 0) fail("an address outside /kelvane/");
    }
    const std::string saved = map.toXml();
    control::MidiMap again;
    if (!again.fromXml(saved, &problem)) fail("a saved map does not read back");
    if (again.toXml() != saved) fail("a saved map reads back different");
    return 0;
}
