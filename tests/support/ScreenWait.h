#pragma once
// Screenshots waited for, with a deadline: the first one that shows what a test checks. A
// loaded machine draws its first pictures late, black or half-done, so a screenshot taken
// after a fixed sleep, or on a looser condition than the one asserted, judges those.
#include <chrono>
#include <functional>
#include <string>

#include "Screenshot.h"

namespace testsupport {

using ScreenCheck = std::function<bool(const Image&)>;

// A rectangle of the screen in pixels: x, y of its top left corner, its width and height.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The first screenshot of the display for which the check holds; when none does before the
// deadline, the last one taken (empty when none could be taken at all).
Image screenshotWhen(const std::string& display, const ScreenCheck& check, std::chrono::milliseconds deadline);

// The first screenshot for which the check holds and which equals the one taken before it:
// the screen has stopped changing (panels appear a frame or two after the picture). An area
// that never stops (the Modulation panel's moving values) is left out of the comparison.
Image settledScreenshotWhen(const std::string& display, const ScreenCheck& check,
                            std::chrono::milliseconds deadline, const ScreenArea& moving = {});

// Two screenshots of one size whose pixels all lie within the tolerance of each other,
// outside the moving area.
bool sameScreen(const Image& a, const Image& b, int tolerance = 2, const ScreenArea& moving = {});

} // namespace testsupport
