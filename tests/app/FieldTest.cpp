// Pixel addressing, the field step with its reset, and the commit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "SampleArithmetic.h"
#include "HeadlessApp.h"

namespace {
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
} // namespace

// --- Edge modes -------------------------------------------------------------------------

TEST(EdgeRule, WorkedExampleOnSizeFive) {
    // v from -6 to 10; results outside 0..4 are the rule's own, before the last clamp.
    const int32_t expected[3][17] = {
        {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4},
        {-1, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0},
        {6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 4, 4, 4, 8, 8, 8},
    };
    // Column v + 6 puts v = -6 at index 0. The mode 1 row agrees with (v + 5) % 5 under C++
    // remainders: -6 gives -1 % 5 = -1, which the final clamp turns into 0. In mode 2, -6 gives 6,
    // 5 to 7 give 4 and 8 to 10 give 8, so that row needs the clamp at both ends.
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int32_t v = -6; v <= 10; ++v) {
            const int32_t rule = expected[mode][v + 6];
            EXPECT_EQ(edgeRule(mode, v, 5), rule) << "mode " << mode << " v " << v;
            // The last clamp keeps every coordinate in the frame and changes nothing inside.
            const int32_t clamped = rule < 0 ? 0 : rule > 4 ? 4 : rule;
            EXPECT_EQ(edgeCoordinate(mode, v, 5), clamped) << "mode " << mode << " v " << v;
        }
    }
}

TEST(EdgeRule, OtherModesPassThroughThenClamp) {
    // A mode without a rule hands v back unchanged, so edgeRule may return -6 or 10 for size 5 and
    // the clamp alone yields 0 or 4. The extreme modes would expose any use of the mode as a table
    // index.
    for (int32_t mode : {-1, 3, 1000, kMin, kMax}) {
        for (int32_t v = -6; v <= 10; ++v) {
            EXPECT_EQ(edgeRule(mode, v, 5), v);
            EXPECT_EQ(edgeCoordinate(mode, v, 5), v < 0 ? 0 : v > 4 ? 4 : v);
        }
    }
}

TEST(EdgeRule, ExtremeCoordinatesStayDefined) {
    struct Case {
        int32_t mode, v, size, coordinate;
    };
    // Mode 1 is not a full wrap: -600 matches -600 + 512 = -88, clamped to 0, where a full wrap
    // would give 424. kMax gives 0 too, although kMax % 512 is 511. In mode 2, 1021 and 1022
    // straddle 2 * 511, the point where the size 5 table steps from 4 to 8; both clamp to 511.
    // With size 1 the sole valid coordinate is 0.
    const Case cases[] = {
        {0, kMin, 512, 0},   {0, kMax, 512, 511}, {1, kMax, 512, 0},  {1, kMin, 512, 0},
        {1, -600, 512, 0},   {1, -1000, 512, 0}, {2, kMin, 512, 0},  {2, kMax, 512, 511},
        {2, -511, 512, 511}, {2, -512, 512, 511}, {2, 1021, 512, 511}, {2, 1022, 512, 511},
        {3, kMin, 384, 0},   {3, kMax, 384, 383}, {2, 7, 1, 0},       {1, 7, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edgeCoordinate(c.mode, c.v, c.size), c.coordinate)
            << "mode " << c.mode << " v " << c.v << " size " << c.size;
    }
}

// The index is (x + y * 512) * 3 + channel once the edge mode has moved x and y into the 512 by
// 384 frame. For (-3, 10) in channel 1, mode 0 reads column 0, (0 + 5120) * 3 + 1 = 15361; mode 1
// reads column 509, giving 16888; mode 2 reads column 3, giving 15370.
struct IndexCase {
    int32_t x, y, channel;
    int32_t mode;
    int32_t index;
};

TEST_F(HeadlessApp, PixelIndexWorkedExamplesOnTheFrame) {
    const IndexCase cases[] = {
        {-3, 10, 1, 0, 15361},    {-3, 10, 1, 1, 16888},    {-3, 10, 1, 2, 15370},
        {520, 391, 2, 0, 589823}, {520, 391, 2, 1, 10778},  {520, 391, 2, 2, 589823},
        {512, -32, 0, 0, 1533},   {512, -32, 0, 1, 540672}, {512, -32, 0, 2, 50685},
        // Edge cases of each mode, by column or row.
        {0, 0, 0, 0, 0},          {0, 0, 0, 1, 0},          {0, 0, 0, 2, 0},
        {511, 383, 2, 0, 589823}, {511, 383, 2, 1, 589823}, {511, 383, 2, 2, 589823},
        {-1, 0, 0, 1, 511 * 3},   {512, 0, 0, 1, 0},        {0, 415, 0, 1, 31 * 512 * 3},
        {-1, 0, 0, 2, 1 * 3},     {-32, 0, 0, 2, 32 * 3},   {543, 0, 0, 2, 511 * 3},
        {0, 384, 0, 2, 383 * 512 * 3}, {0, 415, 0, 2, 383 * 512 * 3},
        // Outside the slider range: pass-through, then clamped to the border.
        {-3, 10, 1, 3, 15361},    {520, 391, 2, -1, 589823}, {5, kMax, 0, 7, 383 * 512 * 3 + 15},
        {kMin, kMin, 2, kMax, 2}, {kMax, 0, 0, 1, 0},
    };
    for (const IndexCase& c : cases) {
        // pixelIndex takes the edge mode from this slider, so it has to be set before the call.
        // Plain assignment can hold a value outside 0..2, which the rows with modes 3, -1, 7 and
        // kMax need.
        app->edgeModeSlider = c.mode;
        EXPECT_EQ(app->pixelIndex(c.x, c.y, c.channel), c.index)
            << "(" << c.x << ", " << c.y << ", " << c.channel << ") mode " << c.mode;
    }
}

TEST_F(HeadlessApp, PixelIndexMapsEveryPositionInsideToItself) {
    for (int32_t mode = 0; mode < 3; ++mode) {
        app->edgeModeSlider = mode;
        for (int32_t y = 0; y < 384; ++y) {
            for (int32_t x = 0; x < 512; ++x) {
                const int32_t index = (x + y * 512) * 3;
                // Channels 0 and 2 bound the three samples of a pixel. FAIL returns from the test,
                // so a broken mapping reports its first pixel instead of up to 196608 lines per
                // mode.
                if (app->pixelIndex(x, y, 0) != index || app->pixelIndex(x, y, 2) != index + 2) {
                    FAIL() << "mode " << mode << " (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// --- The field step ---------------------------------------------------------------------

// One sample away from the borders with the neighbour values of the worked example.
class FieldSample : public HeadlessApp {
  protected:
    // d has to equal the start value of the distance slider, since SetUp leaves that slider alone;
    // with another default computeField would read neighbours that placeExample did not fill.
    // Around (200, 150) all four neighbours lie inside the frame, so the edge mode has no part in
    // the result.
    static constexpr int32_t x = 200, y = 150, c = 1, d = 8;

    void SetUp() override {
        HeadlessApp::SetUp();
        // The base SetUp has to run first because frame() and at() read the capture size from app.
        // It leaves a reset pending; if that stayed on, computeField would clear the placed
        // previous field during its scan, and the neighbours above and to the left would read 0.
        app->resetPending = false;
        camera = frame();
        placeExample();
    }
    // The neighbours' previous field adds up to 100 + 50 + 0 + 0 = 150. The camera changes LC - C
    // are -80 at the centre and 10, 0, -20 and 5 around it, -85 in total. Mode 5 works from the
    // centre's change, mode 6 from the total.
    void placeExample() {
        place(x, y, 200, 120, 999); // the centre's LF is not read
        place(x, y - d, 50, 60, 100);
        place(x, y + d, 100, 100, 50);
        place(x + d, y, 30, 10, 0);
        place(x - d, y, 0, 5, 0);
    }
    void place(int32_t px, int32_t py, int C, int LC, int LF) {
        camera[at(px, py, c)] = static_cast<unsigned char>(C);
        app->lastCameraPixels[at(px, py, c)] = LC;
        app->lastFieldPixels[at(px, py, c)] = LF;
    }
    // Replaces just the previous field and leaves the camera values as placed. Four equal
    // neighbours make the spread transmission * 0.25 * 4 * value, which is transmission * value.
    void setNeighbourField(int value) {
        for (auto [dx, dy] : {std::pair{0, -d}, {0, d}, {d, 0}, {-d, 0}}) {
            app->lastFieldPixels[at(x + dx, y + dy, c)] = value;
        }
    }
    int32_t centre() const { return app->fieldPixels[at(x, y, c)]; }

    ofPixels camera;
};

TEST_F(FieldSample, WorkedExample) {
    struct Case {
        int mode;
        float transmission, initialization;
        int neighbourField; // 0: as placed
        int32_t expected;
    };
    // Mode 5 gives |-80 + 0.22 * 0.25 * 150| = |-71.75|, cut to 71. Mode 6 takes the absolute
    // change first and then adds the spread: 85 + 8.25 = 93.25 gives 93, and initialization 1.5
    // makes it 127.5 + 8.25 = 135.75, so 135. At transmission 2 with neighbours at 150 the spread
    // is 300: mode 5 gives 220, and mode 6 clamps 427.5 to 255.
    const Case cases[] = {
        {0, 0.22f, 1.0f, 0, 200},     {1, 0.22f, 1.0f, 0, 176},   {2, 0.22f, 1.0f, 0, 72},
        {3, 0.22f, 1.0f, 0, 248},     {4, 0.22f, 1.0f, 0, 80},    {5, 0.22f, 1.0f, 0, 71},
        {6, 0.22f, 1.0f, 0, 93},      {6, 0.22f, 1.5f, 0, 135},   {5, 2.0f, 1.0f, 150, 220},
        {6, 2.0f, 1.5f, 150, 255},    {5, 0.22f, 1.0f, -400, 168}, {6, 0.22f, 1.0f, -400, 0},
    };
    for (const Case& k : cases) {
        // Restores the placed values, because an earlier case may have overwritten the neighbours
        // through setNeighbourField.
        placeExample();
        if (k.neighbourField != 0) setNeighbourField(k.neighbourField);
        app->inputModeSlider = k.mode;
        app->transmissionSlider = k.transmission;
        app->initializationSlider = k.initialization;
        app->computeField(camera);
        EXPECT_EQ(centre(), k.expected) << "mode " << k.mode << " transmission " << k.transmission
                                        << " initialization " << k.initialization
                                        << " neighbours " << k.neighbourField;
    }
}

TEST_F(FieldSample, SpreadAtTheDefaultTransmission) {
    EXPECT_EQ(app->transmissionSlider, 0.22f);
    // 150 is the neighbour sum from placeExample. The comparison is exact, so it pins the float
    // result of multiplying transmission by a quarter first; this 8.25 is the spread behind 71 and
    // 93 in WorkedExample.
    EXPECT_EQ((0.22f * 0.25f) * 150.0f, 8.25f);
}

TEST_F(FieldSample, NegativeTotalsFoldInModeFiveAndClampInModeSix) {
    // The spread is 0.22 * 0.25 * -1600 = -88. Mode 5 folds the whole sum, |-80 - 88| = 168. Mode
    // 6 folds just the change, so 85 - 88 = -3 stays negative and clamps to 0. Nothing is
    // committed between the two calls, so both read the same previous field.
    setNeighbourField(-400);
    app->inputModeSlider = 5;
    app->computeField(camera);
    EXPECT_EQ(centre(), 168);
    app->inputModeSlider = 6;
    app->computeField(camera);
    EXPECT_EQ(centre(), 0);
}

TEST_F(FieldSample, DistanceZeroReadsTheSampleItself) {
    // At distance 0 all four neighbours are the sample itself, so the spread is 0.25 * 4 * 100 =
    // 100. Mode 6 then counts the same camera change five times, once as the centre and four times
    // as a neighbour.
    app->distanceSlider = 0;
    app->lastFieldPixels[at(x, y, c)] = 100;
    app->transmissionSlider = 1.0f;
    app->inputModeSlider = 5; // |120 - 200 + 100|
    app->computeField(camera);
    EXPECT_EQ(centre(), 20);
    app->inputModeSlider = 6; // |5 * (120 - 200) * 0.25| + 100
    app->initializationSlider = 0.25f;
    app->computeField(camera);
    EXPECT_EQ(centre(), 200);
}

// Whole frames of random samples, checked against the rules for every sample.
class FieldFrame : public HeadlessApp {
  protected:
    void SetUp() override {
        HeadlessApp::SetUp();
        app->resetPending = false;
        // The fixed seed makes a failing sample number repeatable; the C++ standard fixes the
        // sequence of mt19937.
        std::mt19937 random(7);
        camera = frame();
        for (size_t i = 0; i < camera.size(); ++i) {
            camera[i] = static_cast<unsigned char>(random());
            app->lastCameraPixels[i] = static_cast<unsigned char>(random());
            // The cast comes before the subtraction because random() is unsigned and would wrap
            // below zero. The range -1000..1000 goes past a byte on both sides, as a committed
            // field may.
            app->lastFieldPixels[i] = static_cast<int32_t>(random() % 2001) - 1000;
        }
    }
    ofPixels camera;
};

TEST_F(FieldFrame, ModesZeroToFourFollowTheirRules) {
    for (int mode = 0; mode <= 4; ++mode) {
        app->inputModeSlider = mode;
        app->computeField(camera);
        for (size_t i = 0; i < camera.size(); ++i) {
            const int32_t C = camera[i], LC = app->lastCameraPixels[i];
            // The entry at index mode is the rule for that mode. In this fixture LC already lies
            // in 0..255, so the mask and the cap at 255 leave the values as they are.
            const int32_t expected[] = {C, (LC & 255) ^ C, (LC & 255) & C, (LC & 255) | C,
                                        std::min(std::abs(LC - C), 255)};
            if (app->fieldPixels[i] != expected[mode]) FAIL() << "mode " << mode << " sample " << i;
        }
    }
}

TEST_F(FieldFrame, StillSceneGivesZeroInModesOneAndFour) {
    // With equal frames x ^ x and |x - x| are both 0. The previous field stays random, so an
    // all-zero result also shows that modes 1 and 4 leave it out.
    for (size_t i = 0; i < camera.size(); ++i) app->lastCameraPixels[i] = camera[i];
    for (int mode : {1, 4}) {
        app->inputModeSlider = mode;
        app->computeField(camera);
        for (size_t i = 0; i < camera.size(); ++i) {
            if (app->fieldPixels[i] != 0) FAIL() << "mode " << mode << " sample " << i;
        }
    }
}

TEST_F(FieldFrame, ModeFiveWithoutTransmissionEqualsModeFour) {
    app->inputModeSlider = 4;
    app->computeField(camera);
    // This has to be a copy, since the next computeField overwrites fieldPixels.
    const ofPixels_<int> modeFour = app->fieldPixels;
    app->inputModeSlider = 5;
    app->transmissionSlider = 0.0f;
    app->computeField(camera);
    for (size_t i = 0; i < camera.size(); ++i) {
        if (app->fieldPixels[i] != modeFour[i]) FAIL() << "sample " << i;
    }
}

TEST_F(FieldFrame, EveryModeAndEdgeModeGivesBytes) {
    for (int edge = 0; edge < 3; ++edge) {
        for (int mode = 0; mode <= 6; ++mode) {
            app->edgeModeSlider = edge;
            app->inputModeSlider = mode;
            // These are the tops of the slider ranges. In mode 6 the change can reach 10 * 5 * 255
            // = 12750 and the spread runs from -2000 to 2000, so totals leave the byte range at
            // both ends. Distance 32 also sends samples near the border outside the frame, which
            // brings each edge mode into use.
            app->distanceSlider = 32;
            app->transmissionSlider = 2.0f;
            app->initializationSlider = 10.0f;
            app->computeField(camera);
            for (size_t i = 0; i < camera.size(); ++i) {
                const int32_t v = app->fieldPixels[i];
                if (v < 0 || v > 255) FAIL() << "edge " << edge << " mode " << mode << " " << v;
            }
        }
    }
}

TEST_F(FieldFrame, SettingsOutsideTheSliderRangesStayInsideTheBuffers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Settings {
        int32_t mode, distance, edge;
        float transmission, initialization;
    };
    // Distances 383 and 384 straddle the frame height, and kMax and kMin would overflow a plain x
    // + distance or x - distance. NaN and infinity have no defined conversion to an integer in
    // C++, so the field step needs a rule of its own for them.
    const Settings cases[] = {
        {5, 33, 0, 0.22f, 1.0f},      {6, 383, 2, 2.0f, 10.0f},    {6, 384, 1, 2.0f, 10.0f},
        {5, 1000, 2, 1.0f, 1.0f},     {6, -5, 0, 1.0f, 1.0f},      {6, kMax, 1, 1.0f, 1.0f},
        {5, kMin, 2, 1.0f, 1.0f},     {6, 8, 3, 1.0f, 1.0f},       {5, 8, -1, 1.0f, 1.0f},
        {6, 100, kMax, 1.0f, 1.0f},   {5, 8, 0, nan, 1.0f},        {6, 8, 0, 1.0f, nan},
        {6, 8, 0, inf, inf},          {5, 8, 0, -inf, 1.0f},       {6, 8, 0, 1e30f, -1e30f},
        {-1, 8, 0, 1.0f, 1.0f},       {7, 8, 0, 1.0f, 1.0f},       {kMin, 8, 0, 1.0f, 1.0f},
    };
    for (const Settings& s : cases) {
        app->inputModeSlider = s.mode;
        app->distanceSlider = s.distance;
        app->edgeModeSlider = s.edge;
        app->transmissionSlider = s.transmission;
        app->initializationSlider = s.initialization;
        app->resetPending = s.mode == 6; // the reset path under the same settings
        app->computeField(camera);
        app->applyEffectChain();
        // The commit turns this result into the next case's previous field and this camera into
        // its previous camera. From the second case on the camera change is therefore 0, and what
        // a case sees depends on the cases before it.
        app->commitFrame(camera);
        for (size_t i = 0; i < camera.size(); ++i) {
            const int32_t v = app->fieldPixels[i];
            if (v < 0 || v > 255) FAIL() << "mode " << s.mode << " distance " << s.distance;
        }
    }
}

TEST_F(FieldFrame, InputModeWithoutARuleGivesABlackField) {
    // The rules cover 0 to 6, so -1 and 7 are the nearest values outside. The camera is random
    // here, so a black field also shows that such a mode does not fall back to mode 0.
    for (int32_t mode : {-1, 7, kMax}) {
        app->inputModeSlider = mode;
        app->computeField(camera);
        for (size_t i = 0; i < camera.size(); ++i) {
            if (app->fieldPixels[i] != 0) FAIL() << "mode " << mode << " sample " << i;
        }
    }
}

TEST_F(FieldFrame, HugeTotalsUseTheOutOfRangeRule) {
    // A spread beyond 32 bits truncates to INT32_MIN, whose absolute value clamps to 0.
    for (size_t i = 0; i < camera.size(); ++i) app->lastFieldPixels[i] = 1 << 28;
    // Four neighbours at 2^28 add up to 2^30, which still fits in 32 bits; 1000 * 0.25 * 2^30 is
    // about 2.7e11 and does not.
    app->transmissionSlider = 1000.0f;
    app->inputModeSlider = 5;
    app->computeField(camera);
    EXPECT_EQ(app->fieldPixels[at(100, 100, 0)], 0);
    // Within 32 bits the same sum is positive: 255.
    app->transmissionSlider = 2.0f;
    // Now the spread is 2 * 0.25 * 2^30 = 2^29, which fits and clamps from above.
    app->computeField(camera);
    EXPECT_EQ(app->fieldPixels[at(100, 100, 0)], 255);
}

// --- The reset --------------------------------------------------------------------------

TEST_F(HeadlessApp, ResetClearsAlongTheScan) {
    // Previous field 40 everywhere, no camera change; mode 5 at transmission 1 shows a
    // quarter of the neighbour sum. Neighbours the scan has passed (or the sample itself)
    // read 0, those ahead still read 40.
    for (size_t i = 0; i < app->lastFieldPixels.size(); ++i) {
        // The start values are markers. 77 has to be cleared by the reset, and -9 is no result of
        // the field step, so an unwritten sample would stand out. The previous camera at 5 equals
        // the new frame, and finding it still at 5 later shows that the reset leaves it alone.
        app->lastFieldPixels[i] = 40;
        app->displayPixels[i] = 77;
        app->fieldPixels[i] = -9;
        app->lastCameraPixels[i] = 5;
    }
    const ofPixels camera = frame(5);
    app->inputModeSlider = 5;
    app->transmissionSlider = 1.0f;
    // Set-up leaves the reset pending, and the numbers below hold only with it.
    ASSERT_TRUE(app->resetPending);
    app->computeField(camera);

    struct Case {
        int32_t x, y, value;
    };
    // At (200, 150) the right and lower neighbours still hold 40, so (40 + 40) * 0.25 = 20; at
    // (511, 0) just the lower one does, giving 10. The corners rely on edge mode 0, the start
    // value, which clamps an outside neighbour onto the sample itself.
    const Case cases[] = {
        {200, 150, 20}, // up and left behind, down and right ahead
        {0, 0, 20},     // up and left are the sample itself, cleared just before
        {511, 0, 10},   // up and right itself, left behind, down ahead
        {0, 383, 10},   // down and left itself, up behind, right ahead
        {511, 383, 0},  // everything behind or itself
    };
    for (const Case& k : cases) {
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(app->fieldPixels[at(k.x, k.y, c)], k.value)
                << "(" << k.x << ", " << k.y << ", " << c << ")";
        }
    }
    for (size_t i = 0; i < app->lastFieldPixels.size(); ++i) {
        if (app->lastFieldPixels[i] != 0 || app->displayPixels[i] != 0 ||
            app->lastCameraPixels[i] != 5) {
            FAIL() << "sample " << i;
        }
    }

    // Without the reset every neighbour reads the old field.
    for (size_t i = 0; i < app->lastFieldPixels.size(); ++i) app->lastFieldPixels[i] = 40;
    // The old field had to be refilled because the reset cleared it. All four reads now give 40,
    // so the result is 160 * 0.25 = 40, even in corners where a clamped neighbour is the sample
    // itself.
    app->resetPending = false;
    app->computeField(camera);
    EXPECT_EQ(app->fieldPixels[at(0, 0, 0)], 40);
    EXPECT_EQ(app->fieldPixels[at(511, 383, 2)], 40);
}

TEST_F(HeadlessApp, ResetReadsOnlyTheSameChannel) {
    // The reset clears one sample at a time: (10, 10) in channel 1 is still ahead when
    // (2, 10) reads it and already cleared when (18, 10) does; other channels never see it.
    for (size_t i = 0; i < app->lastFieldPixels.size(); ++i) app->lastFieldPixels[i] = 0;
    const ofPixels camera = frame();
    app->lastFieldPixels[at(10, 10, 1)] = 400; // right neighbour of (2, 10) at distance 8
    app->inputModeSlider = 5;
    app->transmissionSlider = 1.0f;
    app->computeField(camera);
    EXPECT_EQ(app->fieldPixels[at(2, 10, 1)], 100);
    EXPECT_EQ(app->fieldPixels[at(2, 10, 0)], 0);
    // Without the reset this sample would show 100 as well, so the 0 proves that the clearing fell
    // between the two reads.
    EXPECT_EQ(app->fieldPixels[at(18, 10, 1)], 0); // its left neighbour was cleared
}

// --- The commit -------------------------------------------------------------------------

TEST_F(HeadlessApp, CommitCopiesUnclampedAndShowsClamped) {
    const ofPixels camera = frame(33);
    // Each value pairs with the entry of shown at the same index. The clamp applies to the display
    // alone: lastFieldPixels has to keep -3, 300 and the extremes, because the next field step
    // sums the raw numbers.
    const int32_t field[] = {-3, 300, 100, 0, 255, 256, -1, kMin, kMax};
    const unsigned char shown[] = {0, 255, 100, 0, 255, 255, 0, 0, 255};
    for (size_t i = 0; i < app->fieldPixels.size(); ++i) app->fieldPixels[i] = field[i % 9];
    app->commitFrame(camera);
    for (size_t i = 0; i < app->fieldPixels.size(); ++i) {
        if (app->lastCameraPixels[i] != 33 || app->lastFieldPixels[i] != field[i % 9] ||
            app->displayPixels[i] != shown[i % 9] || app->fieldPixels[i] != field[i % 9]) {
            FAIL() << "sample " << i;
        }
    }
}

TEST_F(HeadlessApp, FrameStepsInOrderFeedTheChainBack) {
    // Camera 200, XOR 255 in the chain: the field shows 55 and the chain's output is the
    // next frame's previous field.
    const ofPixels camera = frame(200);
    app->addEffect(XOR);
    // Replaces the start value 128, which would give 200 ^ 128 = 72. Input mode 0 passes the
    // camera through, so the chain works on 200.
    app->effectChain[0].intParams[0] = 255;
    app->computeField(camera);
    app->applyEffectChain();
    // The commit has to follow the chain; run earlier, it would store and show 200. The previous
    // camera takes the raw frame, so effects do not enter the next camera change.
    app->commitFrame(camera);
    EXPECT_EQ(app->displayPixels[0], 55);
    EXPECT_EQ(app->lastFieldPixels[0], 55);
    EXPECT_EQ(app->lastCameraPixels[0], 200);
}
