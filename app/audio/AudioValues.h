#pragma once
// What the sound analysis gives the frame, each readable at an address and followed by routes:
// /kelvane/audio/level, /band/1 ... /8 (low to high), /onset, /beat (0 to 1) and /tempo (beats
// per minute, 0 until found).
#include <array>
#include <cstddef>
#include <string>

namespace audio {

constexpr size_t bandCount = 8;

enum AudioValue : size_t {
    LEVEL = 0,
    BAND_FIRST = 1,
    ONSET = BAND_FIRST + bandCount,
    BEAT,
    TEMPO,
    VALUE_COUNT
};

using AudioValues = std::array<double, VALUE_COUNT>;

// "/kelvane/audio/level", "/kelvane/audio/band/3", ...
std::string audioValueAddress(size_t value);

} // namespace audio
