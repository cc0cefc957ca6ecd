/*
 * Turns source addresses into indices and back; sourceOf() compares against what sourceAddress()
 * builds, so the two cannot disagree.
 */
#include "Sources.h"

namespace modulation {

bool sourceOf(const std::string& address, size_t* index) {
    for (size_t i = 0; i < sourceCount; ++i)
        if (address == sourceAddress(i)) {
            *index = i;
            return true;
        }
    return false;
}

// LFOs count from 1 in addresses, so index 0 is "/kelvane/lfo/1". An index past the end gives an
// empty string.
std::string sourceAddress(size_t index) {
    if (index < lfoCount) return "/kelvane/lfo/" + std::to_string(index + 1);
    if (index == beatSource) return "/kelvane/beat";
    if (index >= audioSourceFirst && index < sourceCount) return audio::audioValueAddress(index - audioSourceFirst);
    return {};
}

bool followsBeat(size_t index) { return index == beatSource; }

} // namespace modulation
