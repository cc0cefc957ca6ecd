#pragma once
// What a route can follow, each by an address: the eight LFOs ("/kelvane/lfo/1" ... "/8",
// -1 to 1) and the beat's phase ("/kelvane/beat", 0 to 1). A later source (an analysis value)
// is one more entry here and one more value in the frame's table.
#include <array>
#include <cstddef>
#include <string>

namespace modulation {

constexpr size_t lfoCount = 8;
constexpr size_t beatSource = lfoCount;
constexpr size_t sourceCount = lfoCount + 1;

// The sources' values for one frame, by index.
using SourceValues = std::array<double, sourceCount>;

// The index of a source address; false when it names none.
bool sourceOf(const std::string& address, size_t* index);
std::string sourceAddress(size_t index);
// Whether the source moves with the beat (its route needs the tempo to replay the same).
bool followsBeat(size_t index);

} // namespace modulation
