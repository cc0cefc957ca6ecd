// The modulation between frames on a set-up instrument without a window: with 8 LFOs and 64
// routes running it allocates nothing, a query of a moved control answers what the coming
// frame uses, and a chain edit under a route keeps every performer's value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AddressSpace.h"
#include "LiveControl.h"
#include "Session.h"
#include "support/AllocationCount.h"
#include "support/HeadlessSession.h"

namespace {

using control::ControlArg;
using control::Mistake;

class ModulationFrame : public ::testing::Test, protected testsupport::HeadlessSession {
  protected:
    ModulationFrame() : HeadlessSession("modulation", Log::dropped) {}
    void SetUp() override { start(); }
    Mistake route(const std::string& source, const std::string& target, double depth) {
        return send("/kelvane/route/add", {ControlArg::string(source), ControlArg::string(target), ControlArg::real(depth)});
    }
};

TEST_F(ModulationFrame, EightLfosAndSixtyFourRoutesAllocateNothingPerFrame) {
    for (const char* kind : {"xor", "and", "or", "roll", "modulate", "multiply", "mod", "limit"})
        send("/kelvane/add", {ControlArg::string(kind)});
    std::vector<control::AddressedControl> controls;
    control::listControls(*session, &controls);
    for (size_t i = 0; i < 64; ++i) {
        const std::string lfo = "/kelvane/lfo/" + std::to_string(i % 8 + 1);
        send(lfo + "/shape", {ControlArg::integer(static_cast<long long>(i % 7))});
        ASSERT_EQ(route(lfo, controls[i % controls.size()].address, 0.5), Mistake::none) << i;
    }
    ASSERT_EQ(route("/kelvane/beat", "/kelvane/distance", 1), Mistake::outOfRange) << "64 routes at most";
    double t = 0;
    for (int frame = 0; frame < 3; ++frame) session->liveControl.update(t += 1.0 / 60);
    const long before = testsupport::allocationsMade();
    for (int frame = 0; frame < 120; ++frame) session->liveControl.update(t += 1.0 / 60);
    EXPECT_EQ(testsupport::allocationsMade() - before, 0);
}

TEST_F(ModulationFrame, AQueryAnswersTheComingFrameAndChainEditsKeepTheBase) {
    send("/kelvane/add", {ControlArg::string("xor")});
    send("/kelvane/add", {ControlArg::string("xor")});
    send("/kelvane/chain/0/value", {ControlArg::integer(10)});
    send("/kelvane/chain/1/value", {ControlArg::integer(20)});
    send("/kelvane/lfo/1/shape", {ControlArg::string("saw-up")});
    send("/kelvane/lfo/1/rate", {ControlArg::real(1)});
    ASSERT_EQ(route("/kelvane/lfo/1", "/kelvane/chain/0/value", 8), Mistake::none);
    for (int frame = 0; frame <= 15; ++frame) {
        session->liveControl.update(frame / 60.0);
        // Between the commands of a frame and its work: what a query answers is what it uses.
        ControlArg answer;
        bool answered = false;
        session->liveControl.run({"/kelvane/chain/0/value", {}, {}}, &answer, &answered);
        EXPECT_EQ(answer.number, value("/kelvane/chain/0/value")) << "frame " << frame;
    }
    // At 0.25 s the saw is at -0.5: 10 - 4.
    EXPECT_EQ(value("/kelvane/chain/0/value"), 6);
    // Swapping the records: the route stays on position 0, each record keeps its own value.
    send("/kelvane/swap", {ControlArg::integer(0), ControlArg::integer(1)});
    session->liveControl.update(16 / 60.0);
    EXPECT_EQ(value("/kelvane/chain/1/value"), 10);
    EXPECT_NE(value("/kelvane/chain/0/value"), 20);
    send("/kelvane/route/clear", {});
    EXPECT_EQ(value("/kelvane/chain/0/value"), 20);
    EXPECT_EQ(value("/kelvane/chain/1/value"), 10);
}

} // namespace
