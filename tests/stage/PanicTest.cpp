// Blackout and freeze without a window: the picture handed to takes and streams (the live one
// itself while neither holds, faded to the exact integer level, or held by a freeze), and
// /kelvane/blackout and /kelvane/freeze on a set-up instrument, surviving recalls, clears and
// chain edits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Session.h"
#include "output/OutputPicture.h"
#include "support/HeadlessSession.h"

namespace {

using namespace std::chrono_literals;
using control::ControlArg;
using control::Mistake;
using Clock = OutputPicture::Clock;

ofPixels ramp() {
    ofPixels pixels;
    pixels.allocate(16, 16, OF_PIXELS_RGB);
    for (size_t i = 0; i < pixels.size(); ++i) pixels.getData()[i] = static_cast<uint8_t>(i);
    return pixels;
}

TEST(OutputPicture, LiveUntouchedFadedExactlyAndHeldByAFreeze) {
    ofTexture texture;
    OutputPicture output;
    output.setup(texture, 1.0);
    ofPixels live = ramp();
    const Clock::time_point t0 = Clock::now();
    output.advance(t0);
    EXPECT_EQ(&output.picture(live), &live) << "the live picture itself, not a copy";
    EXPECT_EQ(output.tint(), 0xffffff);

    output.toggleBlackout(t0, live);
    EXPECT_TRUE(output.blackout());
    // Half way through a one-second fade: level 128 of 256, each sample (v * 128 + 128) >> 8.
    output.advance(t0 + 500ms);
    const ofPixels& half = output.picture(live);
    for (size_t i = 0; i < live.size(); ++i) ASSERT_EQ(half.getData()[i], (live.getData()[i] * 128u + 128u) >> 8) << i;
    EXPECT_EQ(output.tint(), 0x7f7f7f);
    output.advance(t0 + 1500ms);
    const ofPixels& black = output.picture(live);
    for (size_t i = 0; i < live.size(); ++i) ASSERT_EQ(black.getData()[i], 0) << i;
    EXPECT_EQ(output.tint(), 0);

    // Back from black over the same time; then the live picture itself again.
    output.toggleBlackout(t0 + 2s, live);
    output.advance(t0 + 2250ms);
    EXPECT_EQ(output.picture(live).getData()[255], (255u * 64u + 128u) >> 8);
    output.advance(t0 + 3s);
    EXPECT_EQ(&output.picture(live), &live);

    // Freeze: a copy, kept while the live picture changes.
    output.toggleFreeze(live);
    const ofPixels before = ramp();
    for (size_t i = 0; i < live.size(); ++i) live.getData()[i] = 7;
    const ofPixels& held = output.picture(live);
    EXPECT_NE(&held, &live);
    EXPECT_TRUE(std::equal(held.getData(), held.getData() + held.size(), before.getData()));
    output.toggleFreeze(live);
    EXPECT_EQ(&output.picture(live), &live);
}

TEST(OutputPicture, NoFadeTimeIsAtOnce) {
    ofTexture texture;
    OutputPicture output;
    output.setup(texture, 0.0);
    ofPixels live = ramp();
    const Clock::time_point t0 = Clock::now();
    output.toggleBlackout(t0, live);
    output.advance(t0);
    EXPECT_EQ(output.picture(live).getData()[200], 0);
}

class PanicAddresses : public testing::Test, protected testsupport::HeadlessSession {
  protected:
    PanicAddresses() : HeadlessSession("panic") {}
    void SetUp() override { start(); }
    long long query(const std::string& address) {
        ControlArg answer;
        bool answered = false;
        EXPECT_EQ(session->liveControl.run({address, {}, {}}, &answer, &answered), Mistake::none);
        EXPECT_TRUE(answered);
        return static_cast<long long>(answer.number);
    }
};

TEST_F(PanicAddresses, SetToggleAndQueryAndTheyOutlastRecallsClearsAndEdits) {
    for (const char* address : {"/kelvane/blackout", "/kelvane/freeze"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(query(address), 0);
        EXPECT_EQ(send(address, {ControlArg::integer(1)}), Mistake::none);
        EXPECT_EQ(query(address), 1);
        EXPECT_EQ(send(address, {ControlArg::integer(1)}), Mistake::none); // set, not toggled
        EXPECT_EQ(query(address), 1);
        // What a performer does meanwhile changes nothing of it.
        EXPECT_EQ(send("/kelvane/preset/recall", {ControlArg::integer(3)}), Mistake::none);
        EXPECT_EQ(send("/kelvane/clear"), Mistake::none);
        EXPECT_EQ(send("/kelvane/add", {ControlArg::string("xor")}), Mistake::none);
        EXPECT_EQ(send("/kelvane/delete", {ControlArg::integer(0)}), Mistake::none);
        EXPECT_EQ(query(address), 1);
        EXPECT_EQ(send(address, {ControlArg::string("toggle")}), Mistake::none);
        EXPECT_EQ(query(address), 0);
        EXPECT_EQ(send(address, {ControlArg::real(0.0)}), Mistake::none);
        EXPECT_EQ(query(address), 0);
    }
    // The function keys switch the same state.
    session->keyPressed(OF_KEY_F5);
    EXPECT_EQ(query("/kelvane/blackout"), 1);
    session->keyPressed(OF_KEY_F6);
    EXPECT_EQ(query("/kelvane/freeze"), 1);
    session->keyPressed(OF_KEY_F5);
    session->keyPressed(OF_KEY_F6);
    EXPECT_EQ(query("/kelvane/blackout"), 0);
    EXPECT_EQ(query("/kelvane/freeze"), 0);

    struct Bad {
        std::vector<ControlArg> args;
        Mistake mistake;
    } bad[] = {
        {{ControlArg::string("on")}, Mistake::outOfRange},
        {{ControlArg::integer(1), ControlArg::integer(1)}, Mistake::wrongType},
        {{ControlArg::real(std::numeric_limits<double>::quiet_NaN())}, Mistake::notFinite},
    };
    for (const Bad& b : bad) EXPECT_EQ(send("/kelvane/blackout", b.args), b.mistake);
    EXPECT_EQ(query("/kelvane/blackout"), 0);
}

} // namespace
