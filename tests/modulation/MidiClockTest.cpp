// MIDI clock into the built program through a real JACK server (the dummy back end) from a
// real RtMidi output: 24 ticks a beat at 120 BPM set the tempo to 120 +- 0.5 within 2 s; stop
// holds the beat, continue moves it on, start begins again at beat 0. Read back over OSC.
#include <gtest/gtest.h>

#include <RtMidi.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "JackServer.h"
#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto patience = 30s;

// A clock source: sends ticks at a tempo on a thread of its own until stopped.
class ClockSender {
  public:
    ClockSender() : out_(RtMidi::UNIX_JACK, "ClockSender") { out_.openVirtualPort("out"); }
    ~ClockSender() { stopTicks(); }
    void send(unsigned char byte) {
        std::vector<unsigned char> message{byte};
        out_.sendMessage(&message);
    }
    void startTicks(double bpm) {
        running_ = true;
        thread_ = std::thread([this, bpm] {
            const auto tick = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(60.0 / bpm / 24));
            auto next = Clock::now();
            while (running_) {
                send(0xF8);
                next += tick;
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stopTicks() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

  private:
    RtMidiOut out_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

TEST(MidiClock, TicksAt120BpmSetTheTempoWithinTwoSecondsAndStartStopContinueMoveTheBeat) {
    testsupport::JackServer jack;
    ASSERT_TRUE(jack.ready()) << "jackd -d dummy did not start";
    ClockSender sender;
    const int port = testsupport::freeUdpPort();
    testsupport::OscClient client;
    testsupport::Process app({KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000",
                              "--midi", "ClockSender", "--osc", std::to_string(port)},
                             "", jack.env());
    ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app.err();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.out().find("connected \"ClockSender:out\"") != std::string::npos; }, patience))
        << app.out() << app.err();
    client.sendFloat(port, "/kelvane/tempo", 90.0f);
    const auto number = [&](const std::string& address) { return client.number(port, address); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo") == 90; }, patience));

    sender.send(0xFA);
    const auto started = Clock::now();
    sender.startTicks(120);
    double tempo = 0;
    const bool found = testsupport::waitUntil(
        [&] {
            tempo = number("/kelvane/tempo");
            return std::fabs(tempo - 120) <= 0.5;
        },
        2s);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_TRUE(found) << "tempo " << tempo << " after " << seconds << " s";

    // Stop: the beat holds while ticks go on.
    sender.send(0xFC);
    ASSERT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo/running") == 0; }, patience));
    const double held = number("/kelvane/tempo/beat");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(number("/kelvane/tempo/beat"), held);
    // Continue: on from there.
    sender.send(0xFB);
    ASSERT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo/running") == 1; }, patience));
    EXPECT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo/beat") > held + 0.5; }, patience));
    // Start: from beat 0 again (a beat at 120 BPM is 0.5 s; the answer comes well within it).
    const double before = number("/kelvane/tempo/beat");
    sender.send(0xFA);
    EXPECT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo/beat") < 1; }, patience))
        << "from " << before;
    EXPECT_GT(before, 1);
    // The clock kept the tempo through all of it (a stall of a loaded machine may move the
    // estimate for a moment: it comes back).
    EXPECT_TRUE(testsupport::waitUntil([&] { return std::fabs(number("/kelvane/tempo") - 120) <= 0.5; }, patience));
    sender.stopTicks();
}

} // namespace
