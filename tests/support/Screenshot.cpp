/*
 * Takes a screenshot by running the import command into a temporary PPM file, then parses that
 * file into an Image. The parser accepts only binary RGB with one byte per sample, and reports
 * anything else as no image.
 */
#include "Screenshot.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Process.h"

namespace testsupport {
namespace {

// Skips whitespace and '#' comments between header fields.
void skipSeparators(const std::string& bytes, size_t& pos) {
    while (pos < bytes.size()) {
        if (bytes[pos] == '#') {
            while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
        } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
            ++pos;
        } else {
            return;
        }
    }
}

// Returns -1 when no digit is found or the value passes 1000000. Checking at each digit keeps the
// value from overflowing; "640" builds up as 6, 64, 640.
long headerNumber(const std::string& bytes, size_t& pos) {
    skipSeparators(bytes, pos);
    long value = -1;
    while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
        value = (value < 0 ? 0 : value * 10) + (bytes[pos] - '0');
        if (value > 1000000) return -1;
        ++pos;
    }
    return value;
}

} // namespace

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb Image::at(int x, int y) const {
    // A point outside the image gives a default Rgb instead of reading past the samples.
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Rows are packed: in an image 100 wide, (5, 2) starts at (200 + 5) * 3 = 615.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::optional<Image> parsePpm(const std::string& bytes) {
    if (bytes.compare(0, 2, "P6") != 0) return std::nullopt;
    size_t pos = 2;
    const long width = headerNumber(bytes, pos);
    const long height = headerNumber(bytes, pos);
    const long maxval = headerNumber(bytes, pos);
    // A missing number is -1 and fails here too.
    if (width <= 0 || height <= 0 || maxval != 255 || pos >= bytes.size()) return std::nullopt;
    ++pos; // the single whitespace byte before the samples
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // A 2 by 1 image needs 6 bytes; fewer is a cut-off file, while extra bytes are ignored.
    if (bytes.size() - pos < size) return std::nullopt;
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.assign(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + size));
    return image;
}

std::optional<Image> readPpm(const std::string& path) { return parsePpm(readFile(path)); }

std::optional<Image> screenshot(const std::string& display) {
    char path[] = "/tmp/kelvane-shot-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    // mkstemp has created the file, which reserves the name; import then writes to it by path.
    close(fd);
    const CommandResult result =
        runCommand({"import", "-window", "root", "-depth", "8", std::string("ppm:") + path}, display);
    std::optional<Image> image = result.status == 0 ? readPpm(path) : std::nullopt;
    // Removed whether or not the capture worked.
    std::remove(path);
    return image;
}

} // namespace testsupport
