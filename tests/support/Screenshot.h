#pragma once
// Screenshots of a test display, read back as 8-bit RGB pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// True when every channel differs by at most `tolerance`.
bool near(Rgb a, Rgb b, int tolerance = 8);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes per pixel
    Rgb at(int x, int y) const;
};

// Parses a binary PPM (P6, maxval 255); nothing when the file is not one.
std::optional<Image> readPpm(const std::string& path);
std::optional<Image> parsePpm(const std::string& bytes);

// The whole screen of the display (`import -window root`); nothing when it fails.
std::optional<Image> screenshot(const std::string& display);

} // namespace testsupport
