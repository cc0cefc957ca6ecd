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
            if (!taken) return false;
            last = std::move(*taken);
            return check(last);
        },
        deadline);
    return last;
}

Image settledScreenshotWhen(const std::string& display, const ScreenCheck& check,
                            std::chrono::milliseconds deadline) {
    Image previous;
    return screenshotWhen(
        display,
        [&](const Image& shot) {
            const bool settled = check(shot) && sameScreen(previous, shot);
            previous = shot;
            return settled;
        },
        deadline);
}

bool sameScreen(const Image& a, const Image& b, int tolerance) {
    if (a.width == 0 || a.width != b.width || a.height != b.height) return false;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        if (std::abs(int(a.rgb[i]) - int(b.rgb[i])) > tolerance) return false;
    }
    return true;
}

} // namespace testsupport
