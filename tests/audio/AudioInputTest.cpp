// --audio in the built program on real parts: a JACK server of the test's own (dummy back end)
// with a JACK client of the test playing a click track and a tone burst into Kelvane's input;
// the same sound as a WAV file, analysed in step with the frames headless (the same command
// line, the same bytes); inputs that are missing, broken or pulled out mid-run. Values are
// read back over OSC.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "JackServer.h"
#include "OscClient.h"
#include "audio/TestSound.h"
#include "WindowTestSupport.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 30s;

// A JACK client of the test with one output port, playing a sound once from the moment
// play() is called, silence before and after.
class JackPlayer {
  public:
    JackPlayer() {
        client_ = jack_client_open("Player", JackNoStartServer, nullptr);
        if (!client_) return;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackPlayer::process, this);
        jack_activate(client_);
    }
    ~JackPlayer() {
        if (client_) jack_client_close(client_);
    }
    bool ready() const { return client_ && port_; }
    int rate() const { return int(jack_get_sample_rate(client_)); }
    // Connects to the first input port of Kelvane's client, once it is there.
    bool connectToKelvane() {
        return testsupport::waitUntil(
            [&] {
                const char** ports = jack_get_ports(client_, "^Kelvane:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
                if (!ports) return false;
                const int result = jack_connect(client_, jack_port_name(port_), ports[0]);
                jack_free(ports);
                return result == 0;
            },
            patience);
    }
    void play(std::vector<float> sound) {
        sound_ = std::move(sound);
        position_ = 0;
        playing_ = true;
    }
    // Seconds of the sound played so far.
    double seconds() const { return double(position_.load()) / rate(); }
    bool done() const { return position_.load() >= sound_.size(); }

  private:
    static int process(jack_nframes_t frames, void* self) {
        auto* player = static_cast<JackPlayer*>(self);
        float* out = static_cast<float*>(jack_port_get_buffer(player->port_, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const size_t at = player->position_.load(std::memory_order_relaxed);
            const bool sounding = player->playing_ && at < player->sound_.size();
            out[i] = sounding ? player->sound_[at] : 0.0f;
            if (sounding) player->position_.store(at + 1, std::memory_order_relaxed);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<float> sound_;
    std::atomic<size_t> position_{0};
    std::atomic<bool> playing_{false};
};

// The sound every test plays: 20 clicks at 120 BPM from 0.5 s, then from 11 s a 1.5 s tone
// at the centre of band 3 (151 Hz), over a faint noise floor until 13 s.
constexpr int clicks = 20;
constexpr double bpm = 120;
constexpr int toneBand = 2;
constexpr double toneFrom = 11, toneSeconds = 1.5, soundSeconds = 13;

std::vector<float> song(int rate) {
    std::vector<float> sound = testsound::noiseFloor(soundSeconds, rate);
    testsound::addClicks(&sound, rate, bpm, 0.5, clicks);
    testsound::addTone(&sound, rate, testsound::bandCentreHz(toneBand), toneFrom, toneSeconds);
    return sound;
}

class Reader {
  public:
    explicit Reader(int port) : port_(port) {}
    double number(const std::string& address) { return client_.number(port_, address); }
    // The band highest now (0-based) and its value.
    std::pair<int, double> loudestBand() {
        std::pair<int, double> best{-1, -1};
        for (int b = 0; b < int(audio_bandCount); ++b) {
            const double v = number("/kelvane/audio/band/" + std::to_string(b + 1));
            if (v > best.second) best = {b, v};
        }
        return best;
    }
    static constexpr int audio_bandCount = 8;

  private:
    int port_;
    testsupport::OscClient client_;
};

std::vector<std::string> headless(const std::vector<std::string>& extra, int oscPort) {
    std::vector<std::string> argv{KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000",
                                  "--osc", std::to_string(oscPort)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

TEST(AudioInputJack, ClicksAreCountedTheTempoFoundAndTheRightBandRisesFromAJackClient) {
    testsupport::JackServer jack;
    ASSERT_TRUE(jack.ready()) << "jackd -d dummy did not start";
    const int port = testsupport::freeUdpPort();
    testsupport::Process app(headless({"--audio", "jack"}, port), "", jack.env());
    Reader reader(port);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.out().find("audio: analysing JACK client \"Kelvane\"") != std::string::npos; }, patience))
        << app.out() << app.err();
    JackPlayer player;
    ASSERT_TRUE(player.ready());
    ASSERT_TRUE(player.connectToKelvane());
    EXPECT_EQ(reader.number("/kelvane/audio/level"), 0);
    player.play(song(player.rate()));

    // The clicks: the level moves, every click is an onset, the tempo is found.
    EXPECT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/audio/level") > 0.05; }, patience));
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.seconds() > toneFrom - 0.3; }, patience));
    EXPECT_EQ(reader.number("/kelvane/audio/onsets"), clicks);
    EXPECT_NEAR(reader.number("/kelvane/audio/tempo"), bpm, 1.0);
    // The tone: its band rises above the others.
    std::pair<int, double> loudest;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            loudest = reader.loudestBand();
            return loudest.first == toneBand && loudest.second > 0.8;
        },
        patience))
        << "band " << loudest.first + 1 << " at " << loudest.second;
    // Silence after the sound: the level falls to zero.
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.done(); }, patience));
    EXPECT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/audio/level") < 0.001; }, patience));
    EXPECT_EQ(testsupport::linesWith(app.err(), "audio:"), 0) << app.err();
}

TEST(AudioInputJack, ServerGoneReadsSilenceWithOneLineAndTheInputComesBackWithTheServer) {
    auto jack = std::make_unique<testsupport::JackServer>();
    ASSERT_TRUE(jack->ready());
    const std::vector<std::string> env = jack->env();
    const int port = testsupport::freeUdpPort();
    testsupport::Process app(headless({"--audio", "jack"}, port), "", env);
    Reader reader(port);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.out().find("audio: analysing") != std::string::npos; }, patience));
    {
        JackPlayer player;
        ASSERT_TRUE(player.connectToKelvane());
        std::vector<float> tone = testsound::noiseFloor(600, player.rate());
        testsound::addTone(&tone, player.rate(), 440, 0, 600);
        player.play(std::move(tone));
        ASSERT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/audio/level") > 0.2; }, patience));
    }
    // Pulled out: the server ends under the running program.
    jack.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::linesWith(app.err(), "audio: JACK client") == 1; },
                                       patience))
        << app.err();
    EXPECT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/audio/level") == 0; }, patience));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(reader.number("/kelvane/chain/count"), 0) << "the picture goes on";
    // Plugged in again: a server under the same name, and the input is back.
    testsupport::Process server({"jackd", "-r", "-d", "dummy"}, "", env);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return app.out().find("audio: JACK client \"Kelvane\" is back") != std::string::npos; }, patience))
        << app.out() << app.err();
    EXPECT_EQ(testsupport::linesWith(app.err(), "audio:"), 1) << app.err();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

class AudioFile : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return folder.path(name); }
    testsupport::TestFolder folder{"audio"};
};

TEST_F(AudioFile, AWavFileIsAnalysedToItsEndInStepWithTheFrames) {
    // 48 kHz stereo: converted to the analysis's rate and one channel.
    const std::string wav = path("song.wav");
    testsound::writeWav(wav, song(48000), 48000, 2);
    const int port = testsupport::freeUdpPort();
    testsupport::Process app(headless({"--audio", wav}, port), "");
    Reader reader(port);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.out().find("audio: \"" + wav + "\" played to its end") != std::string::npos; }, 120s))
        << app.out() << app.err();
    // The clicks and the tone's start.
    EXPECT_EQ(reader.number("/kelvane/audio/onsets"), clicks + 1);
    EXPECT_NEAR(reader.number("/kelvane/audio/tempo"), bpm, 1.0);
    EXPECT_EQ(reader.number("/kelvane/audio/level"), 0);
    EXPECT_EQ(testsupport::linesWith(app.err(), "audio:"), 0) << app.err();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(AudioFile, TheSameCommandLineRendersTheSameBytesAndTheSoundMovesThePicture) {
    std::vector<float> sound = song(44100);
    testsound::writeWav(path("song.wav"), sound, 44100, 1);
    testsound::writeWav(path("silence.wav"), std::vector<float>(sound.size(), 0.0f), 44100, 1);
    std::ofstream(path("pulse.xml"))
        << "<preset>\n"
           "  <control address=\"/kelvane/input-mode\" value=\"6\"/>\n"
           "  <control address=\"/kelvane/initialization\" value=\"1\"/>\n"
           "  <chain/>\n"
           "  <route source=\"/kelvane/audio/level\" address=\"/kelvane/initialization\" depth=\"12\"/>\n"
           "  <route source=\"/kelvane/audio/onset\" address=\"/kelvane/transmission\" depth=\"0.5\"/>\n"
           "  <route source=\"/kelvane/audio/band/3\" address=\"/kelvane/distance\" depth=\"4\"/>\n"
           "</preset>\n";
    const auto render = [&](const std::string& audio, const std::string& name) {
        const std::string record = path(name + ".rgb");
        testsupport::Process run({KELVANE_BINARY, "--headless", "--source", "test", "--frames", "120", "--audio",
                                  path(audio), "--preset", path("pulse.xml"), "--record", record},
                                 "");
        EXPECT_EQ(run.wait(120s), 0) << run.err();
        return testsupport::readFile(record);
    };
    const std::string first = render("song.wav", "first");
    const std::string second = render("song.wav", "second");
    const std::string silent = render("silence.wav", "silent");
    ASSERT_EQ(first.size(), size_t(512) * 384 * 3 * 120);
    EXPECT_TRUE(first == second) << "two renders of one command line differ";
    EXPECT_FALSE(first == silent) << "the sound did not move the picture";
}

struct BadInput {
    const char* name;
    std::vector<std::string> audio; // after --audio
    std::vector<std::string> env;
    const char* line;               // what the one line says
};

class AudioBadInput : public AudioFile, public ::testing::WithParamInterface<BadInput> {};

TEST_P(AudioBadInput, OneLineThePictureGoesOnTheValuesReadZero) {
    const BadInput c = GetParam();
    testsupport::writeFile(path("noise.wav"), std::string(40000, '\x5a'));
    testsupport::writeFile(path("notes.txt"), "not sound at all\n");
    std::vector<std::string> extra{"--audio"};
    for (const std::string& a : c.audio) extra.push_back(a == "@noise" ? path("noise.wav") : a == "@text" ? path("notes.txt") : a);
    const int port = testsupport::freeUdpPort();
    testsupport::Process app(headless(extra, port), "", c.env);
    Reader reader(port);
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.err().find(c.line) != std::string::npos; }, patience))
        << app.out() << app.err();
    EXPECT_EQ(reader.number("/kelvane/audio/level"), 0);
    EXPECT_EQ(reader.number("/kelvane/audio/tempo"), 0);
    EXPECT_EQ(reader.number("/kelvane/chain/count"), 0) << "the picture goes on";
    EXPECT_TRUE(app.running());
    EXPECT_EQ(testsupport::linesWith(app.err(), "audio:"), 1) << app.err();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AudioBadInput,
    ::testing::Values(
        BadInput{"MissingFile", {"/nonexistent/song.wav"}, {}, "audio: \"/nonexistent/song.wav\":"},
        BadInput{"UndecodableFile", {"@noise"}, {}, "noise.wav\":"},
        BadInput{"TextFile", {"@text"}, {}, "notes.txt\":"},
        BadInput{"NoJackServer",
                 {"jack"},
                 {"JACK_DEFAULT_SERVER=kelvane-no-such-server", "JACK_NO_START_SERVER=1"},
                 "audio: JACK client \"Kelvane\":"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

} // namespace

namespace {

constexpr int rowHeight = 18;
constexpr int panelLeft = 200, panelRight = 400;
// The Modulation panel with --audio: header, tempo, tap, morph beats, next preset, "Audio in",
// then level, eight bands, onset, beat, heard tempo; LFO 1's title and shape row come after.
constexpr int audioTitleRow = 5, levelRow = 6, beatRow = 16, lfoShapeRow = 19;

bool differs(const testsupport::Image& a, const testsupport::Image& b, int firstRow, int lastRow) {
    for (int y = firstRow * rowHeight; y < (lastRow + 1) * rowHeight; ++y)
        for (int x = panelLeft; x < panelRight; ++x)
            if (!(a.at(x, y) == b.at(x, y))) return true;
    return false;
}

// A window over a still grey picture playing the song: the panel's meters move with it, the
// rows around them stay still (without the meters, LFO rows stand there, held still).
TEST_F(AudioFile, TheModulationPanelsMetersMoveWithTheSoundInAWindow) {
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    testsound::writeWav(path("song.wav"), song(44100), 44100, 1);
    std::ofstream(path("grey.rgb"), std::ios::binary) << std::string(size_t(512) * 384 * 3 * 2, char(90));
    const int port = testsupport::freeUdpPort();
    testsupport::Process app({KELVANE_BINARY, "--source", path("grey.rgb"), "--audio", path("song.wav"), "--osc",
                              std::to_string(port), "--data", path("data")},
                             x.name());
    Reader reader(port);
    // The LFOs held still (a square wave's first half lasts 500 s): only the meters move.
    testsupport::OscClient client;
    ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app.err();
    for (int i = 1; i <= 8; ++i) {
        client.sendString(port, "/kelvane/lfo/" + std::to_string(i) + "/shape", "square");
        client.sendFloat(port, "/kelvane/lfo/" + std::to_string(i) + "/rate", 0.001f);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/lfo/8/rate") < 0.01; }, patience))
        << app.err();
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/audio/onsets") >= 2; }, patience))
        << app.err();
    const auto shot = [&] {
        std::optional<testsupport::Image> image;
        testsupport::waitUntil([&] { return (image = testsupport::screenshot(x.name())).has_value(); }, patience);
        return image.value_or(testsupport::Image{});
    };
    // Settled: the rows below the meters (LFOs alone, with the meters or without) stand still.
    testsupport::Image first = shot();
    ASSERT_GT(first.width, panelRight);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const testsupport::Image next = shot();
            const bool settled = !differs(first, next, lfoShapeRow, lfoShapeRow + 20);
            first = next;
            return settled;
        },
        patience));
    EXPECT_TRUE(testsupport::waitUntil([&] { return differs(first, shot(), levelRow, beatRow); }, patience));
    const testsupport::Image later = shot();
    EXPECT_FALSE(differs(first, later, audioTitleRow, audioTitleRow));
    EXPECT_FALSE(differs(first, later, lfoShapeRow, lfoShapeRow));
}

} // namespace

namespace {

// Triggers kept in a preset: each event of their kind runs their command (here appending a
// XOR record, counted by the chain's length) on every Nth event; the song is analysed to its
// end headless, then the tempo held to count its beats.
struct TriggerCase {
    const char* name;
    const char* event;
    int every;
};

class AudioTriggers : public AudioFile, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(AudioTriggers, EveryNthEventRunsTheCommand) {
    const TriggerCase c = GetParam();
    testsound::writeWav(path("song.wav"), song(44100), 44100, 1);
    std::ofstream(path("triggers.xml")) << "<preset>\n  <chain/>\n  <tempo bpm=\"120\"/>\n  <trigger event=\"" << c.event
                                        << "\" every=\"" << c.every
                                        << "\" address=\"/kelvane/add\" arg=\"xor\"/>\n</preset>\n";
    const int port = testsupport::freeUdpPort();
    testsupport::Process app(headless({"--audio", path("song.wav"), "--preset", path("triggers.xml")}, port), "");
    Reader reader(port);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.out().find("played to its end") != std::string::npos; }, 120s))
        << app.out() << app.err();
    testsupport::OscClient client;
    client.sendInt(port, "/kelvane/tempo/running", 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/tempo/running") == 0; }, patience));
    EXPECT_EQ(reader.number("/kelvane/trigger/count"), 1);
    const std::string event = c.event;
    const double events = event == "/kelvane/audio/onset"  ? reader.number("/kelvane/audio/onsets")
                          : event == "/kelvane/audio/beat" ? reader.number("/kelvane/audio/beats")
                                                           : std::floor(reader.number("/kelvane/tempo/beat"));
    if (event == "/kelvane/audio/onset") {
        EXPECT_EQ(events, clicks + 1);
    }
    EXPECT_GT(events, 4);
    EXPECT_EQ(reader.number("/kelvane/chain/count"), std::ceil(events / c.every)) << events << " events";
    // Over OSC: one more; none that would run the triggers' own addresses or every 0th.
    lo_message m = lo_message_new();
    lo_message_add_string(m, "/kelvane/beat");
    lo_message_add_int32(m, 0);
    lo_message_add_string(m, "/kelvane/clear");
    client.sendMessage(port, "/kelvane/trigger/add", m);
    m = lo_message_new();
    lo_message_add_string(m, "/kelvane/beat");
    lo_message_add_int32(m, 1);
    lo_message_add_string(m, "/kelvane/trigger/clear");
    client.sendMessage(port, "/kelvane/trigger/add", m);
    m = lo_message_new();
    lo_message_add_string(m, "/kelvane/audio/beat");
    lo_message_add_int32(m, 8);
    lo_message_add_string(m, "/kelvane/preset/recall");
    lo_message_add_int32(m, 2);
    client.sendMessage(port, "/kelvane/trigger/add", m);
    EXPECT_TRUE(testsupport::waitUntil([&] { return reader.number("/kelvane/trigger/count") == 2; }, patience));
    const auto answer = client.query(port, "/kelvane/trigger/1/address");
    ASSERT_TRUE(answer && answer->texts.size() == 1);
    EXPECT_EQ(answer->texts[0], "/kelvane/preset/recall");
    EXPECT_EQ(reader.number("/kelvane/trigger/1/every"), 8);
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Events, AudioTriggers,
                         ::testing::Values(TriggerCase{"EachOnset", "/kelvane/audio/onset", 1},
                                           TriggerCase{"EverySecondOnset", "/kelvane/audio/onset", 2},
                                           TriggerCase{"EveryFourthHeardBeat", "/kelvane/audio/beat", 4},
                                           TriggerCase{"EveryThirdTempoBeat", "/kelvane/beat", 3}),
                         [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The heard tempo as the instrument's tempo: clicks at 100 BPM (the instrument starts at 120),
// from a file analysed in step with the frames or from a JACK client, with the choice made by
// the option, by the address, or not at all.
struct TempoCase {
    const char* name;
    bool jack;
    std::vector<std::string> options; // after --audio SOURCE
    bool byAddress;                   // /kelvane/tempo/source s audio once the run answers
    double expected;
};

class AudioTempo : public AudioFile, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(AudioTempo, TheHeardTempoSetsTheInstrumentsTempoWhenChosen) {
    const TempoCase c = GetParam();
    constexpr double heardBpm = 100;
    const auto clickTrack = [&](int rate) {
        std::vector<float> sound = testsound::noiseFloor(soundSeconds, rate);
        testsound::addClicks(&sound, rate, heardBpm, 0.5, clicks);
        return sound;
    };
    std::unique_ptr<testsupport::JackServer> jack;
    std::vector<std::string> extra{"--audio"};
    if (c.jack) {
        jack = std::make_unique<testsupport::JackServer>();
        ASSERT_TRUE(jack->ready()) << "jackd -d dummy did not start";
        extra.push_back("jack");
    } else {
        testsound::writeWav(path("clicks.wav"), clickTrack(44100), 44100, 1);
        extra.push_back(path("clicks.wav"));
    }
    extra.insert(extra.end(), c.options.begin(), c.options.end());
    const int port = testsupport::freeUdpPort();
    testsupport::Process app(headless(extra, port), "", jack ? jack->env() : std::vector<std::string>{});
    Reader reader(port);
    testsupport::OscClient client;
    ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app.err();
    if (c.byAddress) {
        client.sendString(port, "/kelvane/tempo/source", "audio");
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto answer = client.query(port, "/kelvane/tempo/source");
                return answer && answer->texts.size() == 1 && answer->texts[0] == "audio";
            },
            patience));
    }
    if (c.jack) {
        JackPlayer player;
        ASSERT_TRUE(player.ready());
        ASSERT_TRUE(player.connectToKelvane());
        player.play(clickTrack(player.rate()));
        ASSERT_TRUE(testsupport::waitUntil([&] { return player.done(); }, patience));
    } else {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return app.out().find("played to its end") != std::string::npos; }, 120s))
            << app.out() << app.err();
    }
    EXPECT_NEAR(reader.number("/kelvane/audio/tempo"), heardBpm, 1.0);
    EXPECT_NEAR(reader.number("/kelvane/tempo"), c.expected, 1.0);
    EXPECT_EQ(testsupport::linesWith(app.err(), "audio:"), 0) << app.err();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, AudioTempo,
    ::testing::Values(TempoCase{"FileByOption", false, {"--tempo-source", "audio"}, false, 100},
                      TempoCase{"FileByAddress", false, {}, true, 100},
                      TempoCase{"FileNotChosen", false, {}, false, 120},
                      TempoCase{"JackByOption", true, {"--tempo-source", "audio"}, false, 100}),
    [](const ::testing::TestParamInfo<TempoCase>& info) { return std::string(info.param.name); });

} // namespace
