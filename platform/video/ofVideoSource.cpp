/*
 * Sorts a location string into the kind of source it names, builds numbered file names and words a
 * source for the log. A location goes through fromLocation, which relies on the suffix test and on
 * hasFramePattern; what neither claims stays a FILE, and namesUri tells a URI from a path.
 * formatFrameName walks a pattern the way hasFramePattern does but refuses nothing, so a pattern
 * should have passed that test first.
 */
#include "ofVideoSource.h"

#include <sys/stat.h>

#include <cctype>

#include <gst/gst.h>

#include "ofNumberText.h"

namespace {

// Only the text is lowered, so the suffix must be given in lower case: "CLIP.RGB" ends with
// ".rgb".
bool endsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
    }
    return true;
}

} // namespace

// Exactly one "%d" / "%0Nd" and no other conversion: the pattern goes to printf-style
// formatting inside GStreamer, where anything else would read arguments that are not there.
bool ofVideoSource::hasFramePattern(const std::string& location) {
    int numbers = 0;
    for (size_t i = 0; i < location.size(); ++i) {
        if (location[i] != '%') continue;
        if (i + 1 < location.size() && location[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < location.size() && std::isdigit(static_cast<unsigned char>(location[j]))) ++j;
        // j - i is one more than the number of digits, so at most three digits pass: "%05d" gives
        // 3, "%0123d" gives 5 and is refused.
        if (j >= location.size() || location[j] != 'd' || j - i > 4) return false;
        ++numbers;
        i = j;
    }
    return numbers == 1;
}

bool ofVideoSource::namesUri(const std::string& location) {
    struct stat info {};
    return gst_uri_is_valid(location.c_str()) && ::stat(location.c_str(), &info) != 0;
}

std::string ofVideoSource::formatFrameName(const std::string& pattern, int index) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        unsigned long width = 0;
        if (j > i + 1 && !ofParseNumber(pattern.substr(i + 1, j - i - 1), &width)) width = 0;
        std::string digits = std::to_string(index);
        // Index 42 under "%05d" gains three zeros and becomes "00042"; a number wider than the
        // field is kept whole.
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        name += digits;
        i = j;
    }
    return name;
}

ofVideoSource ofVideoSource::fromLocation(const std::string& location) {
    // The suffix is tested first, so "take%03d.rgb" is one raw file and not a sequence.
    if (endsWith(location, ".rgb")) return {RAW_FRAMES, 0, location};
    if (hasFramePattern(location)) return {IMAGE_SEQUENCE, 0, location};
    return {FILE, 0, location};
}

std::string ofVideoSource::describe() const {
    switch (kind) {
    case CAMERA: return "camera " + std::to_string(device);
    case TEST_PICTURE: return "test picture";
    case FILE: return "file " + location;
    case RAW_FRAMES: return "raw frames " + location;
    case IMAGE_SEQUENCE: return "image sequence " + location;
    case NONE: return "no source";
    }
    return "source";
}
