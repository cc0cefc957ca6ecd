#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> made{0};
std::atomic<long> live{0};
} // namespace

// GCC takes the replacement pair for a mismatch once both are inlined: they match by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    ++made;
    ++live;
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    --live;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace testsupport {

long allocationsMade() { return made.load(); }
long allocationsLive() { return live.load(); }

} // namespace testsupport
