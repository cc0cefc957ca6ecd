#pragma once
// What a route can follow, each by an address: the eight LFOs ("/kelvane/lfo/1" ... "/8",
// -1 to 1), the beat's phase ("/kelvane/beat", 0 to 1) and the sound analysis's values
// ("/kelvane/audio/...", see audio/AudioValues.h).
#include <array>
#include <cstddef>
#include <string>

#include "audio/AudioValues.h"

namespace modulation {

constexpr size_t lfoCount = 8;
constexpr size_t beatSource = lfoCount;
constexpr size_t audioSourceFirst = beatSource + 1;
constexpr size_t sourceCount = audioSourceFirst + audio::VALUE_COUNT;

// The sources' values for one frame, by index.
using SourceValues = std::array<double, sourceCount>;

// The index of a source address; false when it names none.
bool sourceOf(const std::string& address, size_t* index);
std::string sourceAddress(size_t index);
// Whether the source moves with the beat (its route needs the tempo to replay the same).
bool followsBeat(size_t index);

} // namespace modulation
