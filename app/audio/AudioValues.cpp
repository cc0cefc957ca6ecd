/*
 * Maps a value's index to its address text: index 3 gives band/3, and VALUE_COUNT or above gives
 * an empty string.
 */
#include "AudioValues.h"

namespace audio {

std::string audioValueAddress(size_t value) {
    const std::string root = "/kelvane/audio/";
    if (value == LEVEL) return root + "level";
    if (value >= BAND_FIRST && value < BAND_FIRST + bandCount)
        return root + "band/" + std::to_string(value - BAND_FIRST + 1);
    if (value == ONSET) return root + "onset";
    if (value == BEAT) return root + "beat";
    if (value == TEMPO) return root + "tempo";
    return {};
}

} // namespace audio
