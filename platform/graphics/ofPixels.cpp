#include "ofPixels.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t hugePage = size_t{2} << 20;

bool onHugePages(size_t bytes) {
    return bytes >= hugePage;
}

} // namespace

void* ofAllocatePixelBlock(size_t bytes) {
    if (!onHugePages(bytes)) return ::operator new(bytes);
    void* block = std::aligned_alloc(hugePage, (bytes + hugePage - 1) / hugePage * hugePage);
    if (!block) throw std::bad_alloc();
    // Only the whole huge pages within the buffer: the rounded-up tail is never touched.
    madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void ofFreePixelBlock(void* block, size_t bytes) noexcept {
    if (onHugePages(bytes)) {
        std::free(block);
    } else {
        ::operator delete(block);
    }
}
