/*
 * Repeats screenshots until a check passes or the deadline is reached. The settled variant wraps
 * the caller's check in one that also compares each shot with the one before, and hands that to
 * the plain variant.
 */
#include "ScreenWait.h"

#include <cstdlib>
#include <optional>

#include "Process.h"

namespace testsupport {

Image screenshotWhen(const std::string& display, const ScreenCheck& check, std::chrono::milliseconds deadline) {
    Image last;
    waitUntil(
        [&] {
            std::optional<Image> taken = screenshot(display);
            // A failed capture is retried and does not replace the last good image.
            if (!taken) return false;
            last = std::move(*taken);
            return check(last);
        },
        deadline);
    return last;
}

Image settledScreenshotWhen(const std::string& display, const ScreenCheck& check,
                            std::chrono::milliseconds deadline, const ScreenArea& moving) {
    Image previous;
    return screenshotWhen(
        display,
        [&](const Image& shot) {
            // The empty first "previous" never compares equal, so at least two shots are needed.
            const bool settled = check(shot) && sameScreen(previous, shot, 2, moving);
            previous = shot;
            return settled;
        },
        deadline);
}

bool sameScreen(const Image& a, const Image& b, int tolerance, const ScreenArea& moving) {
    if (a.width == 0 || a.width != b.width || a.height != b.height) return false;
    for (int py = 0; py < a.height; ++py) {
        for (int px = 0; px < a.width; ++px) {
            // Skipped pixels may differ by any amount.
            if (moving.holds(px, py)) continue;
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(py) * a.width + px) * 3 + c;
                if (std::abs(int(a.rgb[i]) - int(b.rgb[i])) > tolerance) return false;
            }
        }
    }
    return true;
}

} // namespace testsupport
