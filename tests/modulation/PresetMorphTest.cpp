// Preset morphs and triggers on a set-up instrument without a window, frame by frame on the
// headless frame clock (60 frames a second): the values a morph gives at given frames, in
// seconds and in beats; a chain of another shape switching at the end; bad arguments changing
// nothing with one line; "next preset"; and recall and clear triggers landing on the frame of
// the beat.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "AddressSpace.h"
#include "LiveControl.h"
#include "Session.h"
#include "ofDataPath.h"
#include "support/AllocationCount.h"
#include "support/HeadlessSession.h"

namespace {

namespace fs = std::filesystem;
using control::ControlArg;
using control::Mistake;

// Where a headless run's frame k stands on the frame clock.
double frameTime(long k) { return static_cast<double>(ofFrameRate(60).timeOf(static_cast<uint64_t>(k))) * 1e-9; }

struct Lines {
    std::vector<std::string> warnings;
    size_t recalls = 0; // "Preset N recalled" lines
    static void sink(ofLogLevel level, const std::string& line, void* user) {
        Lines* lines = static_cast<Lines*>(user);
        if (level >= OF_LOG_WARNING) lines->warnings.push_back(line);
        if (line.find("recalled") != std::string::npos) ++lines->recalls;
    }
};

class PresetMorph : public ::testing::Test, public testsupport::HeadlessSession {
  public:
    PresetMorph() : HeadlessSession("morph") { ofSetLogSink(&Lines::sink, &lines); }
    void SetUp() override {
        fs::create_directories(folder / "presets");
        start();
        // The start: slot 2's shape (one XOR record), other values.
        send("/kelvane/input-mode", {ControlArg::integer(0)});
        send("/kelvane/transmission", {ControlArg::real(0.5)});
        send("/kelvane/distance", {ControlArg::integer(0)});
        send("/kelvane/add", {ControlArg::string("xor")});
        send("/kelvane/chain/0/value", {ControlArg::integer(0)});
        send("/kelvane/chain/0/channels", {ControlArg::integer(1)});
        writePreset(2, "<control address=\"/kelvane/input-mode\" value=\"6\"/>"
                       "<control address=\"/kelvane/transmission\" value=\"1.5\"/>"
                       "<control address=\"/kelvane/distance\" value=\"10\"/>"
                       "<chain><record kind=\"xor\" channels=\"7\" value=\"100\"/></chain>");
        writePreset(3, "<control address=\"/kelvane/transmission\" value=\"1.5\"/>"
                       "<chain><record kind=\"and\" channels=\"7\" value=\"3\"/><record kind=\"limit\"/></chain>"
                       "<lfo number=\"1\" shape=\"square\" rate=\"0.001\" beats=\"0\" phase=\"0\" reset=\"0\"/>"
                       "<route source=\"/kelvane/lfo/1\" address=\"/kelvane/transmission\" depth=\"0.25\" offset=\"0\"/>");
        session->liveControl.update(frameTime(0));
    }
    // The session ends while its lines still have somewhere to go.
    void TearDown() override { session.reset(); }
    void writePreset(int slot, const std::string& body) {
        std::ofstream(folder / "presets" / (std::to_string(slot) + ".xml")) << "<preset>" << body << "</preset>\n";
    }
    std::string kinds() {
        std::string text;
        for (const Effect& e : session->effectChain) text += std::string(control::kindAddressName(e.kind)) + " ";
        return text;
    }
    Lines lines;
};

struct FrameValues {
    long frame;
    double inputMode, transmission, distance, xorValue, channels;
};

// 0 -> 6, 0.5 -> 1.5, 0 -> 10, 0 -> 100, 1 -> 7: at a fifth of the way and its multiples
// (no whole-number value halfway between two, where rounding could go either way).
const FrameValues glide[] = {
    {12, 1, 0.7, 2, 20, 2}, {24, 2, 0.9, 4, 40, 3}, {36, 4, 1.1, 6, 60, 5},
    {48, 5, 1.3, 8, 80, 6}, {59, 6, 1.48333, 10, 98, 7}, {60, 6, 1.5, 10, 100, 7},
};

void expectGlide(PresetMorph* test, long frames, const FrameValues* rows, size_t count, long scale) {
    size_t next = 0;
    for (long k = 1; k <= frames && next < count; ++k) {
        test->session->liveControl.update(frameTime(k));
        if (k != rows[next].frame * scale) continue;
        const FrameValues& r = rows[next++];
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(test->value("/kelvane/input-mode"), r.inputMode);
        EXPECT_NEAR(test->value("/kelvane/transmission"), r.transmission, 1e-4);
        EXPECT_EQ(test->value("/kelvane/distance"), r.distance);
        EXPECT_EQ(test->value("/kelvane/chain/0/value"), r.xorValue);
        EXPECT_EQ(test->value("/kelvane/chain/0/channels"), r.channels);
    }
    EXPECT_EQ(next, count);
}

TEST_F(PresetMorph, ValuesGlideFrameByFrameInSecondsAndInBeats) {
    ASSERT_EQ(send("/kelvane/preset/morph", {ControlArg::integer(2), ControlArg::real(1)}), Mistake::none);
    expectGlide(this, 60, glide, std::size(glide), 1);
    EXPECT_EQ(kinds(), "xor ");

    // In beats: 2 beats at 60 BPM take 2 s, twice the frames; a text "2s" is seconds.
    send("/kelvane/preset/recall", {ControlArg::integer(9)}); // empty: nothing changes
    send("/kelvane/input-mode", {ControlArg::integer(0)});
    send("/kelvane/transmission", {ControlArg::real(0.5)});
    send("/kelvane/distance", {ControlArg::integer(0)});
    send("/kelvane/chain/0/value", {ControlArg::integer(0)});
    send("/kelvane/chain/0/channels", {ControlArg::integer(1)});
    send("/kelvane/tempo", {ControlArg::real(60)});
    // Restart the frame clock's count where the beat is whole, so both count from there.
    long k = 60;
    while (std::fmod(session->liveControl.modulation().tempo.beat(), 1.0) > 1e-9)
        session->liveControl.update(frameTime(++k));
    ASSERT_EQ(send("/kelvane/preset/morph", {ControlArg::integer(2), ControlArg::string("2b")}), Mistake::none);
    size_t next = 0;
    for (long f = 1; f <= 120; ++f) {
        session->liveControl.update(frameTime(k + f));
        if (next < std::size(glide) && f == glide[next].frame * 2) {
            SCOPED_TRACE("beat frame " + std::to_string(f));
            EXPECT_EQ(value("/kelvane/distance"), glide[next].distance);
            EXPECT_EQ(value("/kelvane/chain/0/value"), glide[next].xorValue);
            ++next;
        }
    }
    EXPECT_EQ(next, std::size(glide));
    EXPECT_EQ(value("/kelvane/chain/0/value"), 100);
}

TEST_F(PresetMorph, AChainOfAnotherShapeSwitchesAtTheEndWithTheRoutes) {
    ASSERT_EQ(send("/kelvane/preset/morph", {ControlArg::integer(3), ControlArg::string("0.5s")}), Mistake::none);
    for (long k = 1; k < 30; ++k) {
        session->liveControl.update(frameTime(k));
        ASSERT_EQ(kinds(), "xor ") << "frame " << k;
        EXPECT_NEAR(value("/kelvane/transmission"), 0.5 + k / 30.0, 1e-5) << "frame " << k;
        EXPECT_EQ(value("/kelvane/chain/0/channels"), 1) << "another shape: the records keep theirs";
    }
    EXPECT_EQ(session->liveControl.modulation().routes.list().size(), 0u);
    session->liveControl.update(frameTime(30));
    EXPECT_EQ(kinds(), "and limit ");
    EXPECT_EQ(value("/kelvane/chain/0/value"), 3);
    EXPECT_EQ(session->liveControl.modulation().routes.list().size(), 1u) << "the preset's route took over";
    // From the next frame the LFO runs the preset's square, and the route moves the preset's
    // 1.5 by its depth.
    session->liveControl.update(frameTime(31));
    EXPECT_NEAR(std::fabs(value("/kelvane/transmission") - 1.5), 0.25, 1e-6);
}

TEST_F(PresetMorph, BadArgumentsChangeNothingWithOneLineEach) {
    struct Case {
        const char* name;
        std::vector<ControlArg> args;
        Mistake mistake;
    };
    const Case cases[] = {
        {"no arguments", {}, Mistake::wrongType},
        {"no length", {ControlArg::integer(2)}, Mistake::wrongType},
        {"three", {ControlArg::integer(2), ControlArg::real(1), ControlArg::real(1)}, Mistake::wrongType},
        {"slot as text", {ControlArg::string("two"), ControlArg::real(1)}, Mistake::wrongType},
        {"slot 0", {ControlArg::integer(0), ControlArg::real(1)}, Mistake::outOfRange},
        {"slot 10", {ControlArg::integer(10), ControlArg::real(1)}, Mistake::outOfRange},
        {"slot 1.5", {ControlArg::real(1.5), ControlArg::real(1)}, Mistake::outOfRange},
        {"slot NaN", {ControlArg::real(std::nan("")), ControlArg::real(1)}, Mistake::notFinite},
        {"negative length", {ControlArg::integer(2), ControlArg::real(-1)}, Mistake::outOfRange},
        {"infinite length", {ControlArg::integer(2), ControlArg::real(INFINITY)}, Mistake::notFinite},
        {"over an hour", {ControlArg::integer(2), ControlArg::real(4000)}, Mistake::outOfRange},
        {"length as words", {ControlArg::integer(2), ControlArg::string("slowly")}, Mistake::wrongType},
        {"beats with no number", {ControlArg::integer(2), ControlArg::string("b")}, Mistake::wrongType},
        {"length with a blank first", {ControlArg::integer(2), ControlArg::string(" 2")}, Mistake::wrongType},
        {"length with a plus", {ControlArg::integer(2), ControlArg::string("+2s")}, Mistake::wrongType},
        {"hexadecimal length", {ControlArg::integer(2), ControlArg::string("0x2")}, Mistake::wrongType},
        {"infinite length as text", {ControlArg::integer(2), ControlArg::string("inf")}, Mistake::wrongType},
    };
    const std::string before = control::presetToXml(control::capturePreset(*session));
    long k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send("/kelvane/preset/morph", c.args), c.mistake);
        control::Command command{"/kelvane/preset/morph", c.args, {}};
        session->liveControl.post(command);
        for (int f = 0; f < 5; ++f) session->liveControl.update(frameTime(++k));
        EXPECT_EQ(control::presetToXml(control::capturePreset(*session)), before);
    }
    // One line per kind of mistake (the later ones of a kind are silent).
    size_t said = 0;
    for (const std::string& line : lines.warnings) said += line.find("/kelvane/preset/morph") != std::string::npos;
    EXPECT_EQ(said, 3u);
    // A slot that holds nothing: one line, nothing changed.
    lines.warnings.clear();
    EXPECT_EQ(send("/kelvane/preset/morph", {ControlArg::integer(9), ControlArg::real(1)}), Mistake::none);
    for (int f = 0; f < 70; ++f) session->liveControl.update(frameTime(++k));
    ASSERT_EQ(lines.warnings.size(), 1u);
    EXPECT_NE(lines.warnings[0].find("Preset 9 not morphed to"), std::string::npos) << lines.warnings[0];
    EXPECT_EQ(control::presetToXml(control::capturePreset(*session)), before);
}

TEST_F(PresetMorph, TheNextPresetFollowsTheLastRecalledAndMorphsWithALength) {
    // Slots 1 and 4 to 7 hold examples, 2 and 3 the test's own, 8 and 9 nothing.
    send("/kelvane/preset/recall", {ControlArg::integer(2)});
    EXPECT_EQ(send("/kelvane/preset/next", {ControlArg::integer(0)}), Mistake::none); // a release
    EXPECT_EQ(kinds(), "xor ");
    EXPECT_EQ(send("/kelvane/preset/next", {}), Mistake::none);
    EXPECT_EQ(kinds(), "and limit ");
    EXPECT_EQ(send("/kelvane/preset/next", {ControlArg::string("1b")}), Mistake::none);
    EXPECT_EQ(kinds(), "and limit ") << "a morph to slot 4 switches the chain at its end";
    long k = 0;
    while (session->liveControl.modulation().tempo.beat() < 1.5) session->liveControl.update(frameTime(++k));
    const std::string four = kinds();
    EXPECT_NE(four, "and limit ");
    for (int i = 0; i < 4; ++i) { // 5, 6, 7, 1
        send("/kelvane/preset/next", {ControlArg::integer(1)});
        session->liveControl.update(frameTime(++k));
    }
    send("/kelvane/preset/recall", {ControlArg::integer(7)});
    EXPECT_EQ(send("/kelvane/preset/next", {ControlArg::real(1)}), Mistake::none);
    EXPECT_EQ(send("/kelvane/preset/next", {ControlArg::real(1)}), Mistake::none);
    EXPECT_EQ(kinds(), "xor ") << "8 and 9 are empty: after 7 comes 1, then 2";
    EXPECT_EQ(send("/kelvane/preset/next", {ControlArg::real(1), ControlArg::real(1)}), Mistake::wrongType);
    EXPECT_EQ(send("/kelvane/preset/next", {ControlArg::string("soon")}), Mistake::wrongType);
}

// Triggers on the tempo's beat at 120 BPM: beat N falls on frame 30 N exactly, and the
// command runs before that frame's work.
TEST_F(PresetMorph, RecallAndClearTriggersLandOnTheFrameOfTheBeat) {
    send("/kelvane/tempo", {ControlArg::real(120)});
    send("/kelvane/trigger/add", {ControlArg::string("/kelvane/beat"), ControlArg::integer(2),
                                  ControlArg::string("/kelvane/preset/recall"), ControlArg::integer(3)});
    send("/kelvane/trigger/add", {ControlArg::string("/kelvane/beat"), ControlArg::integer(1),
                                  ControlArg::string("/kelvane/preset/next")});
    send("/kelvane/trigger/add", {ControlArg::string("/kelvane/beat"), ControlArg::integer(1),
                                  ControlArg::string("/kelvane/clear")});
    // A clear is seen as the picture's samples going to zero: paint them first.
    std::vector<long> recalls;
    for (long k = 1; k <= 125; ++k) {
        std::fill(session->displayPixels.getData(), session->displayPixels.getData() + 16, 200);
        const size_t before = lines.recalls;
        session->liveControl.update(frameTime(k));
        if (lines.recalls != before) recalls.push_back(k);
        const bool cleared = session->displayPixels.getData()[0] == 0;
        EXPECT_EQ(cleared, k % 30 == 0) << "frame " << k;
    }
    EXPECT_EQ(recalls, (std::vector<long>{30, 60, 90, 120}));
    EXPECT_EQ(lines.recalls, 6u) << "beats 1 and 3 recall preset 3 and the next; 2 and 4 the next";
}

} // namespace

namespace {

// /kelvane/tempo/source: free and audio are taken, link only with a session, anything else
// changes nothing.
TEST_F(PresetMorph, TheTempoSourceAddressTakesFreeAndAudioAndRefusesTheRest) {
    modulation::Tempo& tempo = session->liveControl.modulation().tempo;
    struct Case {
        std::vector<ControlArg> args;
        Mistake mistake;
        modulation::TempoSource after;
    } cases[] = {
        {{ControlArg::string("audio")}, Mistake::none, modulation::TempoSource::audio},
        {{ControlArg::string("link")}, Mistake::outOfRange, modulation::TempoSource::audio},
        {{ControlArg::string("sound")}, Mistake::outOfRange, modulation::TempoSource::audio},
        {{ControlArg::integer(1)}, Mistake::wrongType, modulation::TempoSource::audio},
        {{ControlArg::string("free"), ControlArg::string("audio")}, Mistake::wrongType, modulation::TempoSource::audio},
        {{ControlArg::string("free")}, Mistake::none, modulation::TempoSource::free},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send("/kelvane/tempo/source", c.args), c.mistake);
        EXPECT_EQ(tempo.source(), c.after);
    }
}

} // namespace
