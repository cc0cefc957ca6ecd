#pragma once
// The example presets shipped inside the program (app/control/examples/*.xml): offered as
// presets 1 to 7 while the data folder holds no preset of the performer's own.
#include <cstddef>

namespace control {

struct ExamplePreset {
    const char* name; // "trails", from the file name "1-trails.xml"
    const char* xml;
};

// In slot order: example i is preset i + 1.
extern const ExamplePreset examplePresets[];
extern const size_t examplePresetCount;

} // namespace control
