#pragma once
// Mouse input that a loaded machine may fold away: such a click or drag is lost, not late. Each
// try gets its time to show before the next, so no earlier one lands afterwards.
#include <chrono>

#include "Process.h"
#include "Xdo.h"

namespace testsupport {

struct Retries {
    int tries = 10;
    std::chrono::milliseconds each{3000};
};

// Clicks at (x, y) until the condition holds; whether it did.
template <class Condition> bool clickUntil(const Xdo& xdo, int x, int y, Condition condition, Retries retries = {}) {
    for (int attempt = 0; attempt < retries.tries; ++attempt) {
        xdo.mouseMove(x, y);
        xdo.click();
        if (waitUntil(condition, retries.each)) return true;
    }
    return false;
}

// Drags from one point to the other until the condition holds; whether it did.
template <class Condition>
bool dragUntil(const Xdo& xdo, int fromX, int fromY, int toX, int toY, Condition condition, Retries retries = {}) {
    for (int attempt = 0; attempt < retries.tries; ++attempt) {
        xdo.drag(fromX, fromY, toX, toY);
        if (waitUntil(condition, retries.each)) return true;
    }
    return false;
}

} // namespace testsupport
