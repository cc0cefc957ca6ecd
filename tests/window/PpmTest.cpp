// The screenshot reader: binary PPM as ImageMagick writes it, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "Screenshot.h"

namespace {

using namespace std::string_literals; // the samples hold zero bytes
using testsupport::parsePpm;
using testsupport::Rgb;

const std::string kTwoByOne = "P6\n# made by a test\n2 1\n255\n\xff\x00\x00\x00\x80\xff"s;

TEST(Ppm, ReadsSizeAndPixelsPastComments) {
    const auto image = parsePpm(kTwoByOne);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->at(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(image->at(1, 0), (Rgb{0, 128, 255}));
    EXPECT_EQ(image->at(2, 0), (Rgb{})) << "outside the picture reads black";
}

TEST(Ppm, RefusesWhatItCannotRead) {
    const std::string refused[] = {
        "",
        "P3\n2 1\n255\n1 2 3 4 5 6\n",                        // text samples
        "P6\n2 1\n65535\n" + std::string(12, '\0'),            // 16-bit samples
        "P6\n2 1\n255\n\xff\x00"s,                             // too few samples
        "P6\n-2 1\n255\n" + std::string(6, '\0'),              // no sensible size
        "P6\n99999999 99999999\n255\n",                        // absurd size
    };
    for (const std::string& bytes : refused) EXPECT_FALSE(parsePpm(bytes)) << bytes.substr(0, 20);
}

TEST(Ppm, NearAllowsASmallDifferencePerChannel) {
    EXPECT_TRUE(near(Rgb{100, 100, 100}, Rgb{108, 92, 100}));
    EXPECT_FALSE(near(Rgb{100, 100, 100}, Rgb{109, 100, 100}));
    EXPECT_TRUE(near(Rgb{0, 0, 0}, Rgb{20, 0, 0}, 20));
}

} // namespace
