// The analysis in-process, on made sound: clicks are counted as onsets, the tempo of a click
// track is found within 1 BPM, a tone lifts its own band most, silence reads zero everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/AudioAnalysis.h"
#include "audio/TestSound.h"

namespace {

using audio::AudioAnalysis;

// Runs made sound through a fresh analysis one hop at a time and keeps what the tests compare: the
// final counts, the values after the last hop, and the highest each value reached on the way. The
// peaks catch short-lived readings such as an onset, while the last values show where the analysis
// settled. Each test builds its samples first, then checks one of the two views or both.
struct Heard {
    long onsets = 0;
    long beats = 0;
    audio::AudioValues last{};
    audio::AudioValues peak{};
};

Heard analyse(const std::vector<float>& samples) {
    AudioAnalysis analysis;
    Heard heard;
    // Only whole hops are fed, so the pointer never runs past the samples; a remainder shorter
    // than a hop is dropped.
    for (size_t at = 0; at + AudioAnalysis::hopSize <= samples.size(); at += AudioAnalysis::hopSize) {
        analysis.process(samples.data() + at);
        for (size_t v = 0; v < heard.peak.size(); ++v) heard.peak[v] = std::max(heard.peak[v], analysis.values()[v]);
    }
    heard.onsets = analysis.onsets();
    heard.beats = analysis.beats();
    heard.last = analysis.values();
    return heard;
}

struct ClickCase {
    double bpm;
    int clicks;
};

class ClickTrack : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickTrack, EveryClickIsAnOnsetAndTheTempoIsFoundWithinOneBpm) {
    const ClickCase c = GetParam();
    const int rate = AudioAnalysis::rate;
    // Leaves room after the last click: 24 clicks at 120 BPM give 13 s, with the last click at 0.5
    // + 23 * 0.5 = 12 s.
    const double seconds = 1 + c.clicks * 60.0 / c.bpm;
    std::vector<float> sound = testsound::noiseFloor(seconds, rate);
    testsound::addClicks(&sound, rate, c.bpm, 0.5, c.clicks);
    const Heard heard = analyse(sound);
    EXPECT_EQ(heard.onsets, c.clicks);
    EXPECT_NEAR(heard.last[audio::TEMPO], c.bpm, 1.0);
    // Beats are held to a looser bound than onsets: 12 are enough for 24 clicks.
    EXPECT_GE(heard.beats, c.clicks / 2);
    EXPECT_GT(heard.peak[audio::LEVEL], 0.05);
    EXPECT_EQ(heard.peak[audio::ONSET], 1.0);
    EXPECT_EQ(heard.peak[audio::BEAT], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Tempos, ClickTrack,
                         ::testing::Values(ClickCase{120, 24}, ClickCase{97, 20}, ClickCase{140, 28},
                                           ClickCase{128.5, 26}));

class ToneBand : public ::testing::TestWithParam<int> {};

TEST_P(ToneBand, ATonesOwnBandRisesMost) {
    const int band = GetParam();
    std::vector<float> sound = testsound::noiseFloor(1.0, AudioAnalysis::rate);
    // The tone fills the whole second, so the last hop still hears it and the final values can be
    // checked instead of the peaks.
    testsound::addTone(&sound, AudioAnalysis::rate, testsound::bandCentreHz(band), 0, 1.0);
    const Heard heard = analyse(sound);
    const auto bands = heard.last.begin() + audio::BAND_FIRST;
    EXPECT_EQ(std::max_element(bands, bands + audio::bandCount) - bands, band);
    // A sine at half of full scale is 6 dB down: 0.9 of the band's 60 dB.
    EXPECT_NEAR(bands[band], 0.9, 0.05);
    // The level is the RMS of the sine: an amplitude of 0.5 gives about 0.354.
    EXPECT_NEAR(heard.last[audio::LEVEL], 0.5 / std::sqrt(2.0), 0.02);
}

// The upper end of the range is exclusive, so the last case is bandCount - 1.
INSTANTIATE_TEST_SUITE_P(Bands, ToneBand, ::testing::Range(0, int(audio::bandCount)));

TEST(AudioAnalysis, SilenceReadsZeroAndAResetForgetsEverything) {
    const std::vector<float> silence(size_t(AudioAnalysis::rate), 0.0f);
    const Heard quiet = analyse(silence);
    for (double v : quiet.peak) EXPECT_EQ(v, 0.0);

    AudioAnalysis analysis;
    std::vector<float> sound = testsound::noiseFloor(4, AudioAnalysis::rate);
    testsound::addClicks(&sound, AudioAnalysis::rate, 120, 0.2, 7);
    for (size_t at = 0; at + AudioAnalysis::hopSize <= sound.size(); at += AudioAnalysis::hopSize)
        analysis.process(sound.data() + at);
    // Without onsets counted beforehand, the zeros after the reset would prove nothing.
    ASSERT_GT(analysis.onsets(), 0);
    analysis.reset();
    for (double v : analysis.values()) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(analysis.onsets(), 0);
}

TEST(AudioAnalysis, TheSameSoundGivesTheSameValuesBitForBit) {
    std::vector<float> sound = testsound::noiseFloor(3, AudioAnalysis::rate);
    testsound::addClicks(&sound, AudioAnalysis::rate, 120, 0.2, 5);
    testsound::addTone(&sound, AudioAnalysis::rate, 300, 1, 1);
    // Each call builds its own analysis, so no state carries over from the first run to the
    // second.
    const Heard a = analyse(sound);
    const Heard b = analyse(sound);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.peak, b.peak);
}

} // namespace
