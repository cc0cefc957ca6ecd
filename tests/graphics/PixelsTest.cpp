#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ofPixels.h"

namespace {

constexpr uintptr_t hugePage = uintptr_t{2} << 20;

bool allZero(const ofPixels_<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// The frame buffers of the instrument (512 x 384 x 3 samples of 32 bits) are large enough for
// huge pages; a camera frame of bytes is not. Either way a buffer starts black, and moving
// between the two sizes frees each block the way it was taken (the sanitizer build checks).
TEST(Pixels, LargeAndSmallBuffersStartBlackAndLargeOnesOnAHugePage) {
    struct Case {
        int width, height;
        bool huge;
    };
    const Case cases[] = {{512, 384, true}, {16, 8, false}, {1024, 1024, true}, {1, 1, false}};
    ofPixels_<int> pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        pixels.allocate(c.width, c.height, OF_PIXELS_RGB);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(c.width) * c.height * 3);
        EXPECT_TRUE(allZero(pixels));
        const auto address = reinterpret_cast<uintptr_t>(pixels.getData());
        if (c.huge) {
            EXPECT_EQ(address % hugePage, 0u);
        }
        // Every sample is writable, the last one too.
        pixels[pixels.size() - 1] = 7;
        pixels[0] = 7;
    }
    pixels.clear();
    EXPECT_FALSE(pixels.isAllocated());
}

TEST(Pixels, SwapExchangesContentsBetweenLargeAndSmall) {
    ofPixels_<int> large, small;
    large.allocate(512, 384, OF_PIXELS_RGB);
    small.allocate(4, 2, OF_PIXELS_RGB);
    large[5] = 11;
    small[5] = 22;
    const int* largeData = large.getData();
    large.swap(small);
    EXPECT_EQ(small.getData(), largeData);
    EXPECT_EQ(small.getWidth(), 512);
    EXPECT_EQ(small[5], 11);
    EXPECT_EQ(large.getWidth(), 4);
    EXPECT_EQ(large[5], 22);
}

// GStreamer pads RGB rows to 4 bytes: 3 pixels of 3 bytes arrive in rows of 12.
TEST(Pixels, PaddedRowsAreCopiedByTheirStride) {
    const std::vector<uint8_t> padded = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,
                                         10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
    ofPixels pixels;
    pixels.setFromPaddedRows(padded.data(), 3, 2, OF_PIXELS_RGB, 12);
    ASSERT_EQ(pixels.size(), 18u);
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ(pixels[i], i + 1) << "sample " << i;
}

} // namespace
