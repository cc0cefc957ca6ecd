// MIDI clock into the built program through a real JACK server (the dummy back end) from a
// real RtMidi output: 24 ticks a beat at 120 BPM set the tempo to 120 +- 0.5 within 2 s; stop
// holds the beat, continue moves it on, start begins again at beat 0. Read back over OSC.
#include <gtest/gtest.h>

#include <RtMidi.h>

#include <atomic>
#include <cmath>
#include <filesystem>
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
    void sendMessage(std::vector<unsigned char> message) { out_.sendMessage(&message); }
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

namespace {

// MIDI learn of the Modulation panel's controls in a real window under Xvfb: the tempo, a
// route's depth and an LFO's rate each clicked, then a knob moved, become bindings kept in the
// MIDI map, and the knobs then move them over their ranges; the tap button and "Next preset"
// (which recalls, or morphs over the beats beside it) take pads.
TEST(ModulationLearn, ThePanelsTempoRouteAndLfoTakeKnobsTheTapAndNextPresetPads) {
    testsupport::JackServer jack;
    ASSERT_TRUE(jack.ready()) << "jackd -d dummy did not start";
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    ClockSender sender;
    const auto data = std::filesystem::temp_directory_path() / ("kelvane-modulation-learn-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    const int port = testsupport::freeUdpPort();
    testsupport::OscClient client;
    testsupport::Process app({KELVANE_BINARY, "--source", "test", "--midi", "ClockSender", "--osc", std::to_string(port),
                              "--data", data.string()},
                             x.name(), jack.env());
    ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app.err();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.out().find("connected \"ClockSender:out\"") != std::string::npos; }, patience))
        << app.out() << app.err();
    const auto number = [&](const std::string& address) { return client.number(port, address); };
    lo_message m = lo_message_new();
    lo_message_add_string(m, "/kelvane/lfo/1");
    lo_message_add_string(m, "/kelvane/transmission");
    lo_message_add_float(m, 0.1f);
    client.sendMessage(port, "/kelvane/route/add", m);
    ASSERT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/route/count") == 1; }, patience));
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u);

    // The Modulation panel beside the control panel, 18-pixel rows: the header, the tempo, the
    // tap button, the morph's beats, "Next preset", route 0 (its title, depth, offset, delete),
    // LFO 1 (its title, shape, rate).
    constexpr int morphRow = 3, nextRow = 4;
    constexpr int rowHeight = 18, panelLeft = 200;
    const auto rowY = [&](int row) { return row * rowHeight + rowHeight / 2; };
    struct Case {
        int row;
        int x;                   // where the click lands
        bool isPad;
        int number;              // the CC or note
        const char* line;        // the learn line's start
        const char* address;     // what the knob moves
        double low, span;        // its value at CC 0, and from there to CC 127
        double at(int value) const { return low + span * value / 127.0; }
    } cases[] = {
        {1, panelLeft + 190, false, 21, "MIDI learn: CC 21 on channel 3 now moves /kelvane/tempo ", "/kelvane/tempo", 20, 280},
        {6, panelLeft + 190, false, 22,
         "MIDI learn: CC 22 on channel 3 now moves /kelvane/route/0/depth ", "/kelvane/route/0/depth",
         -2, 4},
        {11, panelLeft + 190, false, 23,
         "MIDI learn: CC 23 on channel 3 now moves /kelvane/lfo/1/rate ", "/kelvane/lfo/1/rate",
         0.001, 9.999},
        {2, panelLeft + 100, true, 40, "MIDI learn: note 40 on channel 3 now sends /kelvane/tempo/tap", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const int learnt = testsupport::linesWith(app.out(), "MIDI learn: touch a control");
        ASSERT_TRUE(xdo.key(window, "F2"));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return testsupport::linesWith(app.out(), "MIDI learn: touch a control") == learnt + 1; }, patience))
            << app.out();
        // The click and the knob or pad in either order: each sent again until the binding is
        // announced (a loaded machine may lose a click).
        EXPECT_TRUE(testsupport::clickUntil(xdo, c.x, rowY(c.row), [&] {
            std::vector<unsigned char> message{static_cast<unsigned char>(c.isPad ? 0x92 : 0xB2),
                                               static_cast<unsigned char>(c.number), 64};
            sender.sendMessage(message);
            return app.out().find(c.line) != std::string::npos;
        }))
            << app.out();
        // Every message sent so far has arrived once one sent after them shows (the port keeps
        // their order): none is left to be taken by the next learn. The repeats all carry 64,
        // so the last one is 65.
        if (!c.isPad) {
            const std::vector<unsigned char> last{0xB2, static_cast<unsigned char>(c.number), 65};
            sender.sendMessage(last);
            EXPECT_TRUE(testsupport::waitUntil([&] { return std::fabs(number(c.address) - c.at(65)) < 1e-3; }, patience))
                << c.address << " " << number(c.address);
        }
    }
    const std::string map = testsupport::readFile((data / "midi-map.xml").string());
    for (const char* address : {"/kelvane/tempo\"", "/kelvane/route/0/depth\"", "/kelvane/lfo/1/rate\"", "/kelvane/tempo/tap\""})
        EXPECT_NE(map.find(address), std::string::npos) << address << " in " << map;
    // The knobs over their ranges: the tempo 20..300, the depth +-2 (Transmission's 0..2 either
    // way), the rate 0.001..10 Hz as the panel's slider.
    struct Knob {
        int number, value;
        const char* address;
        double expected;
    } knobs[] = {{21, 127, "/kelvane/tempo", 300}, {21, 0, "/kelvane/tempo", 20}, {22, 127, "/kelvane/route/0/depth", 2},
                 {22, 0, "/kelvane/route/0/depth", -2}, {23, 0, "/kelvane/lfo/1/rate", 0.001}};
    for (const Knob& k : knobs)
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                std::vector<unsigned char> message{0xB2, static_cast<unsigned char>(k.number),
                                                   static_cast<unsigned char>(k.value)};
                sender.sendMessage(message);
                return std::fabs(number(k.address) - k.expected) < 1e-4;
            },
            patience))
            << k.address << " " << number(k.address);
    // "Next preset" recalls the next slot, or with beats to morph over, morphs there.
    ASSERT_TRUE(testsupport::clickUntil(xdo, panelLeft + 100, rowY(nextRow), [&] {
        return app.out().find("Preset 1 recalled (the example") != std::string::npos;
    })) << app.out();
    // The beats (the slider's middle: 8), then the button, again while a click is lost.
    ASSERT_TRUE(testsupport::clickUntil(xdo, panelLeft + 100, rowY(morphRow), [&] {
        xdo.mouseMove(panelLeft + 100, rowY(nextRow));
        xdo.click();
        return testsupport::waitUntil([&] { return app.out().find(": morphing over 8") != std::string::npos; }, 3s);
    })) << app.out();

    // Learnt: a pad on "Next preset" with its beats.
    ASSERT_TRUE(xdo.key(window, "F2"));
    EXPECT_TRUE(testsupport::clickUntil(xdo, panelLeft + 100, rowY(nextRow), [&] {
        sender.sendMessage({0x92, 41, 100});
        return app.out().find("MIDI learn: note 41 on channel 3 now sends /kelvane/preset/next 8") != std::string::npos;
    })) << app.out();
    // The pad learnt on "Next preset" morphs to the next slot over the slider's beats.
    const int morphs = testsupport::linesWith(app.out(), ": morphing over 8");
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            sender.sendMessage({0x92, 41, 100});
            return testsupport::linesWith(app.out(), ": morphing over 8") > morphs;
        },
        patience))
        << app.out();
    EXPECT_NE(testsupport::readFile((data / "midi-map.xml").string()).find("/kelvane/preset/next\""), std::string::npos);
    std::filesystem::remove_all(data);
}

} // namespace
