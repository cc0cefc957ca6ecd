// Where the output window puts the picture for each aspect mode, and the modes by name.
#include <gtest/gtest.h>

#include "output/PictureFit.h"

namespace {

struct FitCase {
    const char* name;
    PictureFit fit;
    int pictureW, pictureH, screenW, screenH;
    PictureRect expected;
};

class PictureFitCases : public testing::TestWithParam<FitCase> {};

TEST_P(PictureFitCases, PlacesThePicture) {
    const FitCase& c = GetParam();
    const PictureRect r = fitPicture(c.fit, c.pictureW, c.pictureH, c.screenW, c.screenH);
    EXPECT_NEAR(r.x, c.expected.x, 0.001f);
    EXPECT_NEAR(r.y, c.expected.y, 0.001f);
    EXPECT_NEAR(r.w, c.expected.w, 0.001f);
    EXPECT_NEAR(r.h, c.expected.h, 0.001f);
}

const FitCase fitCases[] = {
    // 4:3 on a 16:9 projector: bars left and right, or the top and bottom cut off.
    {"FitWide", PictureFit::FIT, 512, 384, 1920, 1080, {240.0f, 0.0f, 1440.0f, 1080.0f}},
    {"FillWide", PictureFit::FILL, 512, 384, 1920, 1080, {0.0f, -180.0f, 1920.0f, 1440.0f}},
    {"StretchWide", PictureFit::STRETCH, 512, 384, 1920, 1080, {0.0f, 0.0f, 1920.0f, 1080.0f}},
    // 4:3 on a 5:4 monitor: bars above and below, or the sides cut off.
    {"FitTall", PictureFit::FIT, 512, 384, 1280, 1024, {0.0f, 32.0f, 1280.0f, 960.0f}},
    {"FillTall", PictureFit::FILL, 512, 384, 1280, 1024, {-42.6667f, 0.0f, 1365.3334f, 1024.0f}},
    // The same shape: all three agree.
    {"FitSameShape", PictureFit::FIT, 512, 384, 1024, 768, {0.0f, 0.0f, 1024.0f, 768.0f}},
    {"FillSameShape", PictureFit::FILL, 512, 384, 1024, 768, {0.0f, 0.0f, 1024.0f, 768.0f}},
    // No picture yet: nothing to keep the aspect of, the screen is covered.
    {"FitNoPicture", PictureFit::FIT, 0, 0, 1920, 1080, {0.0f, 0.0f, 1920.0f, 1080.0f}},
};

INSTANTIATE_TEST_SUITE_P(Aspects, PictureFitCases, testing::ValuesIn(fitCases),
                         [](const testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST(PictureFit, ReadsTheThreeNamesAndNothingElse) {
    PictureFit fit = PictureFit::FIT;
    EXPECT_TRUE(parsePictureFit("stretch", &fit));
    EXPECT_EQ(fit, PictureFit::STRETCH);
    EXPECT_TRUE(parsePictureFit("fill", &fit));
    EXPECT_EQ(fit, PictureFit::FILL);
    EXPECT_TRUE(parsePictureFit("fit", &fit));
    EXPECT_EQ(fit, PictureFit::FIT);
    for (const char* wrong : {"", "Fit", "fit ", "zoom", "letterbox"}) {
        EXPECT_FALSE(parsePictureFit(wrong, &fit)) << wrong;
        EXPECT_EQ(fit, PictureFit::FIT);
    }
}

} // namespace
