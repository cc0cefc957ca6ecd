// MIDI end to end through a real JACK server (the dummy back end) started by the test: a
// sender's port is found and connected by name, its CC sweep and notes reach the mapped
// controls (read back over OSC), knobs take over softly after a recall, and MIDI learn binds
// a clicked slider to a knob in a real window under Xvfb. (There is no ALSA sequencer device
// on the build machines, so the ALSA side is not exercised here; its absence is checked.)
#include <gtest/gtest.h>

#include <RtMidi.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "JackServer.h"
#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 30s;

// A controller: an output port on the JACK server that the instrument connects to by name.
class Sender {
  public:
    explicit Sender(const std::string& client = "SweepSender") : out_(RtMidi::UNIX_JACK, client) {
        out_.openVirtualPort("out");
    }
    // Messages beyond what the port's buffer holds in one JACK cycle are lost without a word
    // (a flood means to lose some).
    void quiet() {
        out_.setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
    }
    void cc(int channel, int number, int value) {
        send({static_cast<unsigned char>(0xB0 + channel - 1), static_cast<unsigned char>(number),
              static_cast<unsigned char>(value)});
    }
    void note(int channel, int number) {
        send({static_cast<unsigned char>(0x90 + channel - 1), static_cast<unsigned char>(number), 100});
        send({static_cast<unsigned char>(0x80 + channel - 1), static_cast<unsigned char>(number), 0});
    }
    void send(std::vector<unsigned char> bytes) { out_.sendMessage(&bytes); }

  private:
    RtMidiOut out_;
};

const char* mapText =
    "<midi-map>\n"
    "  <cc channel=\"1\" number=\"7\" address=\"/kelvane/distance\"/>\n"
    "  <cc channel=\"1\" number=\"8\" address=\"/kelvane/transmission\"/>\n"
    "  <cc channel=\"1\" number=\"9\" address=\"/kelvane/clear\"/>\n"
    "  <note channel=\"1\" number=\"36\" address=\"/kelvane/add\" value=\"xor\"/>\n"
    "  <note channel=\"2\" number=\"40\" address=\"/kelvane/preset/recall\" value=\"1\"/>\n"
    "  <note channel=\"2\" number=\"41\" address=\"/kelvane/preset/recall\" value=\" 2\"/>\n"
    "  <note channel=\"2\" number=\"42\" address=\"/kelvane/preset/recall\" value=\"0x2\"/>\n"
    "</midi-map>\n";

class MidiRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(jack.ready()) << "jackd -d dummy did not start";
        data = fs::temp_directory_path() / ("kelvane-midi-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data);
        fs::create_directories(data);
        std::ofstream(data / "map.xml") << mapText;
        sender = std::make_unique<Sender>();
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(data);
    }
    void start(const std::string& display, std::vector<std::string> extra) {
        port = testsupport::freeUdpPort();
        std::vector<std::string> argv{KELVANE_BINARY, "--source", "test", "--midi", "Sweep",
                                      "--osc", std::to_string(port), "--data", data.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        app = std::make_unique<testsupport::Process>(argv, display, jack.env());
        ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app->err();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return app->out().find("connected \"SweepSender:out\"") != std::string::npos; },
            patience))
            << app->out() << app->err();
    }
    double number(const std::string& address) { return client.number(port, address); }
    // MIDI and OSC travel separately: wait until the value shows.
    bool becomes(const std::string& address, double expected) {
        return testsupport::waitUntil([&] { return number(address) == expected; }, patience);
    }
    // A knob keeps sending while it is held at a position; a loaded machine's JACK cycle may
    // lose a message now and then (an xrun), so the knob's message is repeated while waiting.
    bool knobMoves(int channel, int cc, int value, const std::string& address, double expected) {
        return testsupport::waitUntil(
            [&] {
                sender->cc(channel, cc, value);
                return number(address) == expected;
            },
            patience);
    }

    testsupport::JackServer jack;
    fs::path data;
    int port = 0;
    testsupport::OscClient client;
    std::unique_ptr<Sender> sender;
    std::unique_ptr<testsupport::Process> app;
};

} // namespace

TEST_F(MidiRun, SweepAndNotesReachTheMappedControlsAndBadMidiIsIgnored) {
    start("", {"--headless", "--frames", "100000000", "--midi-map", (data / "map.xml").string()});
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(app->out().find("no ALSA sequencer device"), std::string::npos) << app->out();
    // The map in use is kept in the data folder, once the run is under way.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return testsupport::readFile((data / "midi-map.xml").string()).find("/kelvane/preset/recall") !=
                   std::string::npos;
        },
        patience));

    // A sweep over the knob's whole travel spans the slider's range (0..32, nearest whole).
    for (int cc = 0; cc <= 127; ++cc) sender->cc(1, 7, cc);
    EXPECT_TRUE(knobMoves(1, 7, 127, "/kelvane/distance", 32));
    struct Row {
        int cc;
        double distance;
    } rows[] = {{0, 0}, {64, 16}, {4, 1}, {127, 32}, {100, 25}};
    for (const Row& row : rows) {
        EXPECT_TRUE(knobMoves(1, 7, row.cc, "/kelvane/distance", row.distance))
            << "cc " << row.cc << ": " << number("/kelvane/distance");
    }
    EXPECT_TRUE(knobMoves(1, 8, 127, "/kelvane/transmission", 2));

    // One note: a note sent again while the first waits in the queue would append twice.
    sender->note(1, 36);
    ASSERT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/chain/count") >= 1; }, patience));
    EXPECT_EQ(client.query(port, "/kelvane/chain/0/kind")->texts.at(0), "XOR");
    const double records = number("/kelvane/chain/count");

    // Unmapped channel, SysEx, a running-status fragment, a note-off alone: nothing changes.
    sender->cc(3, 7, 0);
    sender->send({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    sender->send({0x07, 0x10});
    sender->send({0x80, 36, 0});
    sender->note(1, 37);
    // then a mapped one, to know the others were taken first
    EXPECT_TRUE(knobMoves(1, 7, 8, "/kelvane/distance", 2));
    EXPECT_EQ(number("/kelvane/chain/count"), records);
    EXPECT_EQ(app->err().find("ignored"), std::string::npos) << app->err();
}

// A note's value is a number only as every reader takes one: " 2" and "0x2" are words, and a
// recall refuses them with one line and changes nothing.
TEST_F(MidiRun, ANoteValueIsANumberOnlyInPlainDecimal) {
    start("", {"--headless", "--frames", "100000000", "--midi-map", (data / "map.xml").string()});
    ASSERT_FALSE(HasFailure());
    client.sendInt(port, "/kelvane/input-mode", 1);
    ASSERT_TRUE(becomes("/kelvane/input-mode", 1));
    struct Row {
        int note, cc;
        double distance;
    } rows[] = {{41, 64, 16}, {42, 100, 25}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note);
        sender->note(2, row.note);
        // then a knob, to know the note was taken first (a recall would also hold the knob)
        EXPECT_TRUE(knobMoves(1, 7, row.cc, "/kelvane/distance", row.distance)) << number("/kelvane/distance");
        EXPECT_EQ(number("/kelvane/input-mode"), 1) << "no preset recalled";
    }
    EXPECT_GE(testsupport::linesWith(app->err(), "ignored a message with arguments of the wrong type or number "
                                                 "(\"/kelvane/preset/recall\", from MIDI)"),
              1)
        << app->err();
}

TEST_F(MidiRun, AfterARecallAKnobMovesItsControlOnlyOnceItPassesTheValue) {
    start("", {"--headless", "--frames", "100000000", "--midi-map", (data / "map.xml").string()});
    ASSERT_FALSE(HasFailure());
    client.sendInt(port, "/kelvane/distance", 8); // a knob position of 31.75
    ASSERT_TRUE(becomes("/kelvane/distance", 8));
    client.sendInt(port, "/kelvane/preset/store", 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(data / "presets" / "1.xml"); }, patience));
    ASSERT_TRUE(knobMoves(1, 7, 127, "/kelvane/distance", 32));

    // Recall preset 1 from a pad (again if a loaded JACK cycle lost it: a recall repeats safely).
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            sender->note(2, 40);
            return number("/kelvane/distance") == 8;
        },
        patience));
    // The knob is far above the recalled value: turning it down does nothing until it passes.
    for (int cc = 127; cc >= 33; --cc) sender->cc(1, 7, cc);
    sender->cc(1, 8, 0); // every knob waits: transmission 0.22 sits at 14, far from 0
    // A marker over the same port: once it shows, the messages before it were taken.
    // One note: a note sent again while the first waits in the queue would append twice.
    sender->note(1, 36);
    ASSERT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/chain/count") >= 1; }, patience));
    EXPECT_EQ(number("/kelvane/distance"), 8);
    EXPECT_EQ(static_cast<float>(number("/kelvane/transmission")), 0.22f);
    // Passing 31.75 takes the control over: from here the knob moves it.
    for (int cc = 32; cc >= 21; --cc) sender->cc(1, 7, cc);
    EXPECT_TRUE(knobMoves(1, 7, 20, "/kelvane/distance", 5));
    EXPECT_TRUE(knobMoves(1, 7, 127, "/kelvane/distance", 32));
}

// Every recall arms soft takeover, not only that of a preset of the performer's own: the example
// a data folder without presets offers in slot 1 ("Trails", Transmission 0.97), and --preset.
TEST_F(MidiRun, AfterAnExamplePresetOrPresetOptionAKnobWaitsToPassTheValue) {
    const fs::path presetFile = data / "trails.xml";
    std::ofstream(presetFile) << "<preset>\n  <control address=\"/kelvane/transmission\" value=\"0.97\"/>\n"
                                 "  <chain/>\n</preset>\n";
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        bool recallExample;
    };
    const Case cases[] = {
        {"example preset 1", {}, true},
        {"--preset", {"--preset", presetFile.string()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data / "presets");
        std::vector<std::string> args{"--headless", "--frames", "100000000", "--midi-map", (data / "map.xml").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        start("", args);
        ASSERT_FALSE(HasFatalFailure());
        if (c.recallExample) client.sendInt(port, "/kelvane/preset/recall", 1);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return static_cast<float>(number("/kelvane/transmission")) == 0.97f; }, patience));

        // The knob at 0 is far below 0.97 (61.8 of 127): it waits. A marker over the same port
        // shows when the messages before it were taken.
        const double records = number("/kelvane/chain/count");
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                sender->cc(1, 8, 0);
                sender->note(1, 36);
                return number("/kelvane/chain/count") > records;
            },
            patience));
        EXPECT_EQ(static_cast<float>(number("/kelvane/transmission")), 0.97f);
        // Passing the value takes the control over: from here the knob moves it.
        for (int cc = 1; cc <= 70; ++cc) sender->cc(1, 8, cc);
        EXPECT_TRUE(knobMoves(1, 8, 127, "/kelvane/transmission", 2));
        app.reset();
    }
}

// Messages beyond what the MIDI queue holds are dropped, counted and said in one line however
// many floods follow; the knobs still work after them. Several controllers at once fill the
// queue within one JACK cycle, between two frames of the window.
TEST_F(MidiRun, AFloodBeyondTheQueueIsSaidOnceAndTheKnobsStillWork) {
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    std::vector<std::unique_ptr<Sender>> flooders;
    for (int i = 1; i <= 4; ++i) {
        flooders.push_back(std::make_unique<Sender>("SweepFlood" + std::to_string(i)));
        flooders.back()->quiet();
    }
    start(x.name(), {"--midi-map", (data / "map.xml").string()});
    ASSERT_FALSE(HasFailure());
    for (int i = 1; i <= 4; ++i) {
        const std::string line = "connected \"SweepFlood" + std::to_string(i) + ":out\"";
        ASSERT_TRUE(testsupport::waitUntil([&] { return app->out().find(line) != std::string::npos; }, patience))
            << app->out();
    }
    const std::string said = "ignored MIDI messages beyond what the queue holds (a flood)";
    // 8,000 messages at once on an unmapped channel, again until the line shows.
    const auto flood = [&] {
        for (auto& flooder : flooders)
            for (int k = 0; k < 2000; ++k) flooder->cc(3, 7, k % 128);
    };
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            flood();
            return testsupport::linesWith(app->err(), said) > 0;
        },
        patience))
        << app->err();
    for (int more = 0; more < 5; ++more) flood();
    EXPECT_TRUE(knobMoves(1, 7, 127, "/kelvane/distance", 32));
    EXPECT_TRUE(knobMoves(1, 7, 0, "/kelvane/distance", 0));
    EXPECT_EQ(testsupport::linesWith(app->err(), said), 1) << app->err();
    EXPECT_EQ(testsupport::linesWith(app->out() + app->err(), "ignored"), 1) << app->out() << app->err();
}

TEST_F(MidiRun, AControllerPluggedInLaterIsConnectedAndAgainAfterItCameBack) {
    start("", {"--headless", "--frames", "100000000", "--midi-map", (data / "map.xml").string()});
    ASSERT_FALSE(HasFailure());
    for (int plugged = 0; plugged < 2; ++plugged) {
        SCOPED_TRACE(plugged);
        auto late = std::make_unique<Sender>("LateSweep");
        const size_t connected = plugged + 1;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const std::string out = app->out();
                size_t n = 0;
                for (size_t at = out.find("connected \"LateSweep:out\""); at != std::string::npos;
                     at = out.find("connected \"LateSweep:out\"", at + 1))
                    ++n;
                return n == connected;
            },
            patience))
            << app->out();
        const int value = plugged == 0 ? 127 : 0;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                late->cc(1, 7, value);
                return number("/kelvane/distance") == (plugged == 0 ? 32 : 0);
            },
            patience));
        late.reset(); // unplugged
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return app->out().find("\"LateSweep:out\" went away") != std::string::npos; },
            patience));
    }
}

TEST_F(MidiRun, LearnInAWindowBindsTheClickedSliderToTheMovedKnobAndSavesIt) {
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    start(x.name(), {});
    ASSERT_FALSE(HasFailure());
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u);

    ASSERT_TRUE(xdo.key(window, "F2"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app->out().find("MIDI learn: touch a control") != std::string::npos; }, patience));
    // The Edge mode slider, row 5 of the control panel (18-pixel rows, the header row 0):
    // a click near its right end sets it to 2.
    const int edgeModeY = 5 * 18 + 9;
    ASSERT_TRUE(testsupport::clickUntil(xdo, 196, edgeModeY, [&] { return number("/kelvane/edge-mode") == 2; }));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            sender->cc(5, 20, 0);
            return app->out().find("MIDI learn: CC 20 on channel 5 now moves /kelvane/edge-mode") != std::string::npos; },
        patience))
        << app->out();
    // Saved before it is announced.
    EXPECT_NE(testsupport::readFile((data / "midi-map.xml").string())
                  .find("<cc channel=\"5\" number=\"20\" address=\"/kelvane/edge-mode\""),
              std::string::npos);
    EXPECT_TRUE(knobMoves(5, 20, 0, "/kelvane/edge-mode", 0));
    EXPECT_TRUE(knobMoves(5, 20, 127, "/kelvane/edge-mode", 2));
    EXPECT_TRUE(knobMoves(5, 20, 64, "/kelvane/edge-mode", 1));
}
