// The modulation's clocks on their own: LFO values at given frame times for every shape (a
// table, at 60 frames a second and 120 BPM, as a headless run steps them), note lengths, the
// tempo from taps and from MIDI clock ticks as a period-based transport hands them over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FrameClock.h"
#include "Lfo.h"
#include "Modulation.h"
#include "Tempo.h"

namespace {

using modulation::LfoSettings;
using modulation::LfoShape;

// Runs one LFO (number `lfo`, from 0) from frame 0 to `frame` on the headless frame clock and
// gives its value there.
double valueAtFrame(const LfoSettings& settings, long frame, size_t lfo = 0) {
    modulation::Modulation m;
    modulation::FrameClock clock;
    m.lfos[lfo].settings = settings;
    for (long f = 0; f <= frame; ++f) m.advance(clock.seconds(true, f, ofFrameRate(60)));
    return m.sources()[lfo];
}

LfoSettings hz(LfoShape shape, double rate, double phase = 0, bool reset = false) {
    LfoSettings s;
    s.shape = shape;
    s.rateHz = rate;
    s.phase = phase;
    s.resetOnBeat = reset;
    return s;
}

LfoSettings beats(LfoShape shape, double length, bool reset = false) {
    LfoSettings s;
    s.shape = shape;
    s.beats = length;
    s.resetOnBeat = reset;
    return s;
}

TEST(Lfo, ValuesAtFrameTimesForEveryShape) {
    const double r3 = std::sqrt(3.0) / 2;
    struct Row {
        const char* what;
        LfoSettings settings;
        long frame; // at 60 frames a second
        double expected;
    } rows[] = {
        {"sine 1 Hz at 0 s", hz(LfoShape::sine, 1), 0, 0},
        {"sine 1 Hz at 0.25 s", hz(LfoShape::sine, 1), 15, 1},
        {"sine 1 Hz at 0.75 s", hz(LfoShape::sine, 1), 45, -1},
        {"sine 1 Hz phase 0.25 at 0 s", hz(LfoShape::sine, 1, 0.25), 0, 1},
        {"triangle 1 Hz at 0.125 s", hz(LfoShape::triangle, 1), 7, 7.0 / 60 * 4},
        {"triangle 1 Hz at 0.5 s", hz(LfoShape::triangle, 1), 30, 0},
        {"triangle 1 Hz at 0.75 s", hz(LfoShape::triangle, 1), 45, -1},
        {"saw up 1 Hz at 0.75 s", hz(LfoShape::sawUp, 1), 45, 0.5},
        {"saw up 2 Hz at 0.75 s (second cycle)", hz(LfoShape::sawUp, 2), 45, 0},
        {"saw down 1 Hz at 0.75 s", hz(LfoShape::sawDown, 1), 45, -0.5},
        {"square 1 Hz at 0.25 s", hz(LfoShape::square, 1), 15, 1},
        {"square 1 Hz at 2/3 s", hz(LfoShape::square, 1), 40, -1},
        // In beats at 120 BPM: a beat is 0.5 s, 30 frames.
        {"sine 1 beat at 1/3 beat", beats(LfoShape::sine, 1), 10, r3},
        {"sine dotted 1/4 (1.5 beats) at 1 beat", beats(LfoShape::sine, 1.5), 30, -r3},
        {"saw up 1 bar at beat 3", beats(LfoShape::sawUp, 4), 90, 0.5},
        {"saw up dotted 1/8 (0.75 beat) at 1 beat", beats(LfoShape::sawUp, 0.75), 30, 2 * (1 / 0.75 - 1) - 1},
        {"saw up 1/8 triplet (1/3 beat) at 1/2 beat", beats(LfoShape::sawUp, 1.0 / 3), 15, 2 * 0.5 - 1},
        {"square 16 bars at beat 40", beats(LfoShape::square, 64), 1200, -1},
        {"saw up 2 beats reset on the beat, at 1.5 beats", beats(LfoShape::sawUp, 2, true), 45, 2 * 0.25 - 1},
        // 1.5 Hz reset on the beat: at 0.6 s the last beat was 0.1 s ago, 0.15 cycles.
        {"saw up 1.5 Hz reset on the beat at 0.6 s", hz(LfoShape::sawUp, 1.5, 0, true), 36, 2 * 0.15 - 1},
        {"saw up 1.5 Hz free at 0.6 s", hz(LfoShape::sawUp, 1.5), 36, 2 * 0.9 - 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Frame times are whole nanoseconds.
        EXPECT_NEAR(valueAtFrame(row.settings, row.frame), row.expected, 1e-7);
    }
}

TEST(Lfo, RandomShapesHoldPerCycleGlideBetweenAndRepeat) {
    // Sample and hold at 1 Hz: one value per cycle (60 frames), a new one in the next.
    const LfoSettings hold = hz(LfoShape::sampleHold, 1);
    const double first = valueAtFrame(hold, 1);
    EXPECT_GE(first, -1);
    EXPECT_LE(first, 1);
    EXPECT_EQ(valueAtFrame(hold, 59), first);
    const double second = valueAtFrame(hold, 61);
    EXPECT_NE(second, first);
    EXPECT_EQ(valueAtFrame(hold, 119), second);
    // The same run gives the same values; another LFO draws its own.
    EXPECT_EQ(valueAtFrame(hold, 61), second);
    EXPECT_NE(valueAtFrame(hold, 61, 1), second);

    // Smooth random passes through the held values at each cycle's start and glides between.
    const LfoSettings smooth = hz(LfoShape::smoothRandom, 1);
    EXPECT_DOUBLE_EQ(valueAtFrame(smooth, 0), valueAtFrame(hold, 0));
    EXPECT_NEAR(valueAtFrame(smooth, 60), second, 1e-9);
    const double middle = valueAtFrame(smooth, 30);
    EXPECT_NEAR(middle, (first + second) / 2, 1e-9); // the eased glide's midpoint
    double previous = valueAtFrame(smooth, 0);
    for (long f = 1; f <= 60; ++f) {
        const double v = valueAtFrame(smooth, f);
        EXPECT_LE(std::fabs(v - previous), std::fabs(second - first) * 0.05) << "frame " << f;
        previous = v;
    }
}

TEST(Lfo, NoteLengthsInBeats) {
    struct Row {
        const char* text;
        double beats; // 0: refused
    } rows[] = {
        {"1/16", 0.25}, {"1/8", 0.5}, {"1/4", 1}, {"1/2", 2}, {"1/1", 4}, {"1/4.", 1.5},
        {"1/8t", 1.0 / 3}, {"1 bar", 4}, {"16 bars", 64}, {"2 bars.", 12}, {"3/8", 1.5},
        {"1/16t", 0.25 * 2 / 3}, {"0.5", 0.5}, {"17 bars", 0}, {"1/128", 0}, {"1/0", 0},
        {"bars", 0}, {"", 0}, {"1/4x", 0}, {"nan", 0},
        // Numbers as every reader takes them: no blanks, no '+', no hexadecimal.
        {" 1/4", 0}, {"+1/4", 0}, {"1/ 4", 0}, {"0x1", 0}, {"1/0x4", 0}, {"2 ", 0}, {"\t2 bars", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        double beats = 0;
        EXPECT_EQ(modulation::beatsOfNoteText(row.text, &beats), row.beats != 0);
        if (row.beats != 0) {
            EXPECT_DOUBLE_EQ(beats, row.beats);
        }
    }
}

TEST(Tempo, FourTapsSetItAndTheBeatLandsOnTheTap) {
    modulation::Tempo tempo;
    EXPECT_FALSE(tempo.tap(10.0));
    EXPECT_FALSE(tempo.tap(10.6));
    EXPECT_FALSE(tempo.tap(11.2));
    EXPECT_DOUBLE_EQ(tempo.bpm(), 120) << "three taps change nothing";
    EXPECT_TRUE(tempo.tap(11.8));
    EXPECT_NEAR(tempo.bpm(), 100, 1e-9);
    EXPECT_DOUBLE_EQ(tempo.phase(), 0);
    // A pause of more than 2 s starts a new run of taps.
    EXPECT_FALSE(tempo.tap(20.0));
    EXPECT_NEAR(tempo.bpm(), 100, 1e-9);
    EXPECT_FALSE(tempo.setBpm(std::nan("")));
    EXPECT_TRUE(tempo.setBpm(1000));
    EXPECT_EQ(tempo.bpm(), modulation::Tempo::maxBpm);
}

TEST(Tempo, MidiClockSetsItThroughPeriodJitterAndStartsAndStops) {
    // 120 BPM is a tick every 20.83 ms; a JACK transport of 1024 frames at 48 kHz hands them
    // over every 21.3 ms, each stamped when its period comes.
    modulation::Tempo tempo;
    tempo.setBpm(90);
    const double tick = 60.0 / 120 / 24, period = 1024.0 / 48000;
    tempo.midiRealtime(0xFA, 100.0);
    for (int i = 1; i <= 96; ++i) {
        const double sent = 100.0 + i * tick;
        tempo.midiRealtime(0xF8, std::ceil(sent / period) * period);
        if (i % 2 == 0) tempo.advance(2 * tick);
    }
    EXPECT_NEAR(tempo.bpm(), 120, 0.5);
    EXPECT_TRUE(tempo.followingClock());
    EXPECT_NEAR(tempo.beat(), 4, 1e-9) << "96 ticks are four beats";
    tempo.midiRealtime(0xFC, 103.0);
    for (int i = 0; i < 24; ++i) tempo.midiRealtime(0xF8, 103.0 + i * tick);
    tempo.advance(0.5);
    EXPECT_NEAR(tempo.beat(), 4, 1e-9) << "stopped: the beat stays";
    tempo.midiRealtime(0xFB, 104.0);
    for (int i = 0; i < 12; ++i) tempo.midiRealtime(0xF8, 104.0 + i * tick);
    tempo.advance(0.25);
    EXPECT_NEAR(tempo.beat(), 4.5, 1e-9) << "continued from where it stopped";
    tempo.midiRealtime(0xFA, 105.0);
    tempo.advance(0.0);
    EXPECT_EQ(tempo.beat(), 0) << "start: from the top";
    // Without ticks the tempo runs free again.
    tempo.advance(1.0);
    EXPECT_FALSE(tempo.followingClock());
}

} // namespace

TEST(Tempo, FollowingTheSoundTakesItsTempoAndLandsOnItsBeatsCrossingEachOnce) {
    modulation::Tempo tempo;
    tempo.setSource(modulation::TempoSource::audio);
    const double frame = 1.0 / 60;
    tempo.hear(0, false); // no tempo heard yet: it stays
    tempo.advance(frame);
    EXPECT_DOUBLE_EQ(tempo.bpm(), 120);
    // A tracked beat late in a beat: the beat lands on the next whole one, crossing it once.
    struct Row {
        double beatBefore; // where the beat stands when the tracked beat is heard
        double landed;     // the whole beat it lands on
        bool crossed;      // whether that landing counts as a beat passed
    } rows[] = {{0.9, 1, true}, {1.1, 1, false}, {2.5, 3, true}, {3.45, 3, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.beatBefore);
        while (tempo.beat() < row.beatBefore) tempo.advance(0.001);
        const double before = tempo.beat();
        ASSERT_LT(before, row.beatBefore + 0.01);
        tempo.hear(100, true);
        tempo.advance(frame);
        EXPECT_DOUBLE_EQ(tempo.bpm(), 100);
        EXPECT_NEAR(tempo.beat(), row.landed + frame * 100 / 60, 1e-12);
        EXPECT_EQ(tempo.beatCrossed(), row.crossed);
        tempo.hear(100, false);
        tempo.advance(frame);
        EXPECT_FALSE(tempo.beatCrossed()) << "the landing's beat is not crossed twice";
    }
    // MIDI clock ticks do not set it while it follows the sound; start and stop still act.
    for (int i = 0; i < 48; ++i) tempo.midiRealtime(0xF8, 50.0 + i * 60.0 / 140 / 24);
    EXPECT_DOUBLE_EQ(tempo.bpm(), 100);
    tempo.midiRealtime(0xFC, 51.0);
    EXPECT_FALSE(tempo.running());
    // Free again: the heard tempo no longer counts (nothing calls hear), taps set it.
    tempo.setSource(modulation::TempoSource::free);
    modulation::TempoSource source{};
    EXPECT_TRUE(modulation::tempoSourceOf("audio", &source));
    EXPECT_EQ(source, modulation::TempoSource::audio);
    EXPECT_FALSE(modulation::tempoSourceOf("sound", &source));
    EXPECT_STREQ(modulation::tempoSourceName(modulation::TempoSource::link), "link");
}

TEST(Tempo, FollowingLinkTakesTheSessionsBeatCrossingEachBeatOnceThroughJitter) {
    modulation::Tempo tempo;
    EXPECT_FALSE(tempo.setSource(modulation::TempoSource::link)) << "no session joined";
    tempo.allowLink(true);
    ASSERT_TRUE(tempo.setSource(modulation::TempoSource::link));
    struct Row {
        double sessionBeat;
        double beat; // where the instrument's beat stands after the frame
        bool crossed;
    } rows[] = {
        {0.90, 0.90, false}, {0.98, 0.98, false}, {1.01, 1.01, true},
        {0.995, 1.01, false}, // a reading a little behind: held, the beat not crossed again
        {1.03, 1.03, false},  {5.5, 5.5, true},  // a jump ahead (the session moved on)
        {2.0, 2.0, false},                       // a jump back of more than the jitter
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sessionBeat);
        tempo.followLink(96, row.sessionBeat);
        tempo.advance(1.0 / 60);
        EXPECT_DOUBLE_EQ(tempo.bpm(), 96);
        EXPECT_DOUBLE_EQ(tempo.beat(), row.beat);
        EXPECT_EQ(tempo.beatCrossed(), row.crossed);
    }
}
