// OSC end to end: the built program listens on a real UDP port, a liblo client sends to it
// from its own port and reads the answers there; a second port hears the feedback.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::OscClient;

class OscRun : public ::testing::Test {
  protected:
    void SetUp() override {
        data = fs::temp_directory_path() / ("kelvane-osc-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data);
        port = testsupport::freeUdpPort();
        app = std::make_unique<testsupport::Process>(
            std::vector<std::string>{KELVANE_BINARY, "--source", "test", "--headless", "--frames",
                                     "100000000", "--osc", std::to_string(port), "--osc-feedback",
                                     "127.0.0.1:" + std::to_string(feedback.port()), "--data",
                                     data.string(), "--stats"},
            "");
        ASSERT_TRUE(client.query(port, "/kelvane/chain/count", 30s)) << app->err();
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(data);
    }
    double number(const std::string& address) {
        const auto answer = client.query(port, address);
        if (!answer || answer->numbers.size() != 1) return std::nan("");
        return answer->numbers[0];
    }
    std::string text(const std::string& address) {
        const auto answer = client.query(port, address);
        if (!answer || answer->texts.size() != 1) return "(no answer)";
        return answer->texts[0];
    }

    fs::path data;
    int port = 0;
    OscClient client;
    OscClient feedback;
    std::unique_ptr<testsupport::Process> app;
};

} // namespace

TEST_F(OscRun, SetsClampAndQueriesAnswerTheSenderWithTheValue) {
    struct Row {
        const char* address;
        char type;
        double sent;
        double answer;
        const char* answerType;
    } rows[] = {
        {"/kelvane/input-mode", 'i', 5, 5, "i"},
        {"/kelvane/input-mode", 'i', 60, 6, "i"},
        {"/kelvane/input-mode", 'f', 2.4f, 2, "i"},
        {"/kelvane/distance", 'i', -5, 0, "i"},
        {"/kelvane/transmission", 'f', 0.75f, 0.75f, "f"},
        {"/kelvane/transmission", 'i', 9, 2, "f"},
        {"/kelvane/initialization", 'f', 1e30f, 10, "f"},
        {"/kelvane/edge-mode", 'f', 2, 2, "i"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " " + std::to_string(row.sent));
        if (row.type == 'i')
            client.sendInt(port, row.address, static_cast<int>(row.sent));
        else
            client.sendFloat(port, row.address, static_cast<float>(row.sent));
        const auto answer = client.query(port, row.address);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->types, row.answerType);
        ASSERT_EQ(answer->numbers.size(), 1u);
        EXPECT_EQ(answer->numbers[0], row.answer);
    }
}

TEST_F(OscRun, ChainCommandsAndPresetsAndTheirFeedback) {
    for (const char* kind : {"xor", "mod", "limit"}) client.sendString(port, "/kelvane/add", kind);
    EXPECT_EQ(number("/kelvane/chain/count"), 3);
    client.sendInts(port, "/kelvane/swap", 0, 2);
    EXPECT_EQ(text("/kelvane/chain/0/kind"), "LIMIT");
    EXPECT_EQ(text("/kelvane/chain/2/kind"), "XOR");
    client.sendInt(port, "/kelvane/delete", 1);
    EXPECT_EQ(number("/kelvane/chain/count"), 2);
    EXPECT_EQ(text("/kelvane/chain/1/kind"), "XOR");
    client.sendInt(port, "/kelvane/chain/1/value", 1000);
    EXPECT_EQ(number("/kelvane/chain/1/value"), 255);
    client.sendInt(port, "/kelvane/chain/0/upper", 99);
    client.sendInt(port, "/kelvane/input-mode", 4);

    // The feedback port heard each change, whatever its source.
    EXPECT_TRUE(feedback.waitFor("/kelvane/chain/count", 10s));
    const auto upper = feedback.waitFor("/kelvane/chain/0/upper", 10s);
    ASSERT_TRUE(upper);
    feedback.received.clear();

    client.sendInt(port, "/kelvane/preset/store", 7);
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(data / "presets" / "7.xml"); }, 10s));
    client.sendString(port, "/kelvane/add", "roll");
    client.sendInt(port, "/kelvane/input-mode", 1);
    client.sendInt(port, "/kelvane/chain/0/upper", 5);
    EXPECT_EQ(number("/kelvane/chain/count"), 3);

    client.sendInt(port, "/kelvane/preset/recall", 7);
    EXPECT_EQ(number("/kelvane/chain/count"), 2);
    EXPECT_EQ(text("/kelvane/chain/0/kind"), "LIMIT");
    EXPECT_EQ(number("/kelvane/chain/0/upper"), 99);
    EXPECT_EQ(number("/kelvane/chain/1/value"), 255);
    EXPECT_EQ(number("/kelvane/input-mode"), 4);
    // The feedback port heard the set to 1, then the recall's 4.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            feedback.receiveFor(50ms);
            bool sawOne = false;
            for (const auto& m : feedback.received) {
                if (m.address != "/kelvane/input-mode") continue;
                sawOne = sawOne || m.numbers[0] == 1;
                if (sawOne && m.numbers[0] == 4) return true;
            }
            return false;
        },
        10s));

    client.sendInt(port, "/kelvane/panels", 0);
    EXPECT_EQ(number("/kelvane/panels"), 0);
    client.sendQuery(port, "/kelvane/clear");
    EXPECT_EQ(number("/kelvane/chain/count"), 2); // still answering after a clear
}

TEST_F(OscRun, GarbageAndFloodsAreIgnoredWithOneLineEachAndTheInstrumentStillAnswers) {
    std::mt19937 random(12);
    // Random bytes, cut messages, and messages of every mistake, many times each.
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> noise(1 + random() % 200);
        for (auto& b : noise) b = static_cast<unsigned char>(random());
        client.sendRaw(port, noise.data(), noise.size());
        const char cut[] = "/kelvane/input-mode\0\0\0\0,i\0\0\0\0"; // the int is missing
        client.sendRaw(port, cut, 28);
        const char bundle[] = "#bundle\0\0\0\0\0\0\0\0\1\0\0\1\0"; // an element past the end
        client.sendRaw(port, bundle, 20);
        client.sendInt(port, "/kelvane/volume", 3);
        client.sendString(port, "/kelvane/input-mode", "six");
        client.sendFloat(port, "/kelvane/transmission", std::numeric_limits<float>::quiet_NaN());
        client.sendFloat(port, "/kelvane/distance", std::numeric_limits<float>::infinity());
        client.sendString(port, "/kelvane/add", "blur");
    }
    // A flood of good messages, far more than one frame takes.
    for (int i = 0; i < 30000; ++i) client.sendInt(port, "/kelvane/distance", i % 33);
    // What a full queue could not take is dropped (as UDP may drop it): sent again, it counts.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            client.sendInt(port, "/kelvane/distance", 17);
            return number("/kelvane/distance") == 17;
        },
        60s));
    EXPECT_EQ(number("/kelvane/transmission"), 0.22f); // the NaN changed nothing
    EXPECT_EQ(number("/kelvane/chain/count"), 0);

    const std::string log = app->out() + app->err();
    auto count = [&log](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("malformed OSC packet"), 1u) << log;
    EXPECT_EQ(count("unknown address"), 1u) << log;
    EXPECT_EQ(count("wrong type"), 1u) << log;
    EXPECT_EQ(count("NaN or an infinity"), 1u) << log;
    EXPECT_EQ(count("does not exist"), 1u) << log;
    // Whether the flood outran the queue or the kernel's socket buffer first depends on the
    // machine: at most one line for it either way (the queue's limit is tested in-process).
    EXPECT_LE(count("flood"), 1u) << log;
    EXPECT_EQ(count("control: ignored") - count("flood"), 5u) << log;
    // Frames went on during the flood: the stats lines keep counting (the first comes a second
    // into the run, which a quick flood may finish before).
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return (app->out() + app->err()).find("frames") != std::string::npos; }, 10s))
        << app->out() << app->err();
}

// Every numeric type OSC carries, at its extremes: the nearest end of the control's range,
// never a wrapped or undefined conversion; a NaN or an infinity changes nothing.
TEST_F(OscRun, NumbersOfEveryTypeAndSizeSaturate) {
    struct Row {
        const char* address;
        char type; // i int32, h int64, f float, d double
        double sent; // or for h:
        int64_t whole;
        double answer;
    };
    constexpr int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
    const Row rows[] = {
        {"/kelvane/transmission", 'h', 0, most, 2},
        {"/kelvane/transmission", 'h', 0, least, 0},
        {"/kelvane/transmission", 'd', 1e300, 0, 2},
        {"/kelvane/transmission", 'd', 0.5, 0, 0.5},
        {"/kelvane/transmission", 'i', 2147483647, 0, 2},
        {"/kelvane/transmission", 'd', std::numeric_limits<double>::quiet_NaN(), 0, 2},
        {"/kelvane/transmission", 'd', -std::numeric_limits<double>::infinity(), 0, 2},
        {"/kelvane/input-mode", 'h', 0, most, 6},
        {"/kelvane/input-mode", 'h', 0, least, 0},
        {"/kelvane/input-mode", 'd', 1e300, 0, 6},
        {"/kelvane/input-mode", 'f', -3.4e38f, 0, 0},
        {"/kelvane/input-mode", 'i', -2147483647.0 - 1, 0, 0},
        {"/kelvane/distance", 'h', 0, 4, 4},
        {"/kelvane/distance", 'f', std::numeric_limits<float>::infinity(), 0, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " " + row.type + " " + std::to_string(row.sent) + " " +
                     std::to_string(row.whole));
        switch (row.type) {
        case 'i': client.sendInt(port, row.address, static_cast<int>(row.sent)); break;
        case 'h': client.sendInt64(port, row.address, row.whole); break;
        case 'f': client.sendFloat(port, row.address, static_cast<float>(row.sent)); break;
        default: client.sendDouble(port, row.address, row.sent); break;
        }
        EXPECT_EQ(number(row.address), static_cast<float>(row.answer));
    }
    // Positions and slots far out of range are refused, not wrapped into range.
    client.sendString(port, "/kelvane/add", "xor");
    client.sendInt64(port, "/kelvane/delete", 9223372036854775807LL);
    client.sendInt64(port, "/kelvane/delete", -9223372036854775807LL - 1);
    client.sendDouble(port, "/kelvane/preset/store", 1e300);
    client.sendInt64(port, "/kelvane/preset/store", 4294967297LL); // 2^32 + 1
    EXPECT_EQ(number("/kelvane/chain/count"), 1);
    EXPECT_FALSE(fs::exists(data / "presets"));
    EXPECT_EQ(app->running(), true);
}

// Text from outside reaches the log escaped: an address cannot forge a line or clear the
// terminal.
TEST_F(OscRun, AnAddressFromOutsideIsLoggedEscaped) {
    client.sendInt(port, "/kelvane/x\x1b[2J\n[error] camera 0 failed\r\x9b", 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return app->err().find("unknown address") != std::string::npos; }, 30s));
    const std::string log = app->out() + app->err();
    EXPECT_EQ(log.find("\x1b"), std::string::npos);
    EXPECT_EQ(log.find("\n[error] camera"), std::string::npos);
    EXPECT_EQ(testsupport::linesWith(log, "camera 0 failed"), 1) << log;
    EXPECT_NE(log.find("\"/kelvane/x\\x1b[2J\\n[error] camera 0 failed\\r\\x9b\""), std::string::npos) << log;
}

// --preset at start: a good file sets the state before the first frame; a damaged one stops
// the run with one line and status 2, as a bad --settings file does.
TEST(PresetOption, LoadsAtStartOrStopsTheRunWithOneLine) {
    const fs::path folder = fs::temp_directory_path() / ("kelvane-preset-option-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "good.xml")
        << "<preset><control address=\"/kelvane/distance\" value=\"21\"/>"
           "<chain><record kind=\"mod\" value=\"9\"/></chain></preset>";
    std::ofstream(folder / "bad.xml") << "<preset><chain><record kind=\"mod\" value=\"";

    const int port = testsupport::freeUdpPort();
    OscClient client;
    {
        testsupport::Process app({KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000",
                                  "--osc", std::to_string(port), "--data", folder.string(), "--preset",
                                  (folder / "good.xml").string(), "--set", "/kelvane/input-mode=9"},
                                 "");
        const auto distance = client.query(port, "/kelvane/distance", 30s);
        ASSERT_TRUE(distance) << app.err();
        EXPECT_EQ(distance->numbers.at(0), 21);
        EXPECT_EQ(client.query(port, "/kelvane/chain/0/value")->numbers.at(0), 9);
        // --set takes an address too, and keeps its unclamped meaning.
        EXPECT_EQ(client.query(port, "/kelvane/input-mode")->numbers.at(0), 9);
    }
    testsupport::Process bad({KELVANE_BINARY, "--source", "test", "--headless", "--frames", "5",
                              "--preset", (folder / "bad.xml").string()},
                             "");
    EXPECT_EQ(bad.wait(60s), 2);
    EXPECT_NE(bad.err().find("--preset \"" + (folder / "bad.xml").string() + "\": "), std::string::npos)
        << bad.err();
    EXPECT_NE(bad.err().find("nothing was changed"), std::string::npos);
    fs::remove_all(folder);
}
