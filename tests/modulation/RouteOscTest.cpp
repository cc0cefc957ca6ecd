// Routes end to end over OSC on the built program: the performer's base and the moved value,
// routes adding up, the clamp, whole-number steps, a moved control answering the value the
// coming frame uses, routes and LFOs in presets (old presets load as before), and bad routes
// changing nothing with one line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 30s;
const double nan = std::numeric_limits<double>::quiet_NaN();

class RouteRun : public ::testing::Test {
  protected:
    void SetUp() override {
        data = fs::temp_directory_path() / ("kelvane-route-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data);
        port = testsupport::freeUdpPort();
        app = std::make_unique<testsupport::Process>(
            std::vector<std::string>{KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000",
                                     "--osc", std::to_string(port), "--data", data.string()},
            "");
        ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app->err();
        // Two LFOs that hold still for minutes: squares at 0.001 Hz, +1 and -1.
        for (const char* lfo : {"/kelvane/lfo/1", "/kelvane/lfo/2"}) {
            client.sendString(port, std::string(lfo) + "/shape", "square");
            client.sendFloat(port, std::string(lfo) + "/rate", 0.001f);
            client.sendQuery(port, std::string(lfo) + "/restart");
        }
        client.sendFloat(port, "/kelvane/lfo/1/phase", 0.1f);
        client.sendFloat(port, "/kelvane/lfo/2/phase", 0.6f);
        ASSERT_TRUE(becomes("/kelvane/lfo/2", -1));
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(data);
    }
    double number(const std::string& address) { return client.number(port, address); }
    std::string type(const std::string& address) {
        const auto answer = client.query(port, address);
        return answer ? answer->types : "(no answer)";
    }
    bool becomes(const std::string& address, double expected) {
        return testsupport::waitUntil([&] { return std::fabs(number(address) - expected) < 1e-6; }, patience);
    }
    void route(const std::string& source, const std::string& target, double depth, double offset = 0) {
        client.addRoute(port, source, target, static_cast<float>(depth), static_cast<float>(offset));
    }
    std::string log() const { return app->out() + app->err(); }

    fs::path data;
    int port = 0;
    testsupport::OscClient client;
    std::unique_ptr<testsupport::Process> app;
};

TEST_F(RouteRun, RoutesMoveAControlAroundThePerformersBaseAddUpClampAndStep) {
    client.sendFloat(port, "/kelvane/transmission", 1.0f);
    route("/kelvane/lfo/1", "/kelvane/transmission", 0.5);
    EXPECT_TRUE(becomes("/kelvane/transmission", 1.5));
    EXPECT_EQ(number("/kelvane/base/transmission"), 1.0);
    // Two routes to one control add up: 1 + 0.5 x 1 + (0.2 x -1 + 0.1).
    route("/kelvane/lfo/2", "/kelvane/transmission", 0.2, 0.1);
    EXPECT_TRUE(becomes("/kelvane/transmission", 1.4));
    EXPECT_EQ(number("/kelvane/route/count"), 2);
    // Setting the control moves the base; the routes go on from there.
    client.sendFloat(port, "/kelvane/transmission", 0.25f);
    EXPECT_TRUE(becomes("/kelvane/base/transmission", 0.25));
    EXPECT_TRUE(becomes("/kelvane/transmission", 0.65));
    // The sum is clamped to the control's range (0..2); the base stays.
    client.sendFloat(port, "/kelvane/route/0/depth", 5.0f);
    EXPECT_TRUE(becomes("/kelvane/transmission", 2.0));
    client.sendFloat(port, "/kelvane/route/0/depth", -5.0f);
    EXPECT_TRUE(becomes("/kelvane/transmission", 0.0));
    EXPECT_EQ(number("/kelvane/base/transmission"), 0.25);

    // Whole-number controls step to the nearest whole number, within their range (0..6).
    client.sendInt(port, "/kelvane/input-mode", 2);
    route("/kelvane/lfo/1", "/kelvane/input-mode", 1.4);
    struct Row {
        double depth, offset, expected;
    } rows[] = {{1.4, 0, 3}, {1.6, 0, 4}, {-0.6, 0, 1}, {10, 0, 6}, {-10, 0, 0}, {0.3, 0.3, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE("depth " + std::to_string(row.depth) + " offset " + std::to_string(row.offset));
        client.sendFloat(port, "/kelvane/route/2/depth", static_cast<float>(row.depth));
        client.sendFloat(port, "/kelvane/route/2/offset", static_cast<float>(row.offset));
        EXPECT_TRUE(becomes("/kelvane/input-mode", row.expected)) << number("/kelvane/input-mode");
        EXPECT_EQ(type("/kelvane/input-mode"), "i");
        EXPECT_EQ(number("/kelvane/base/input-mode"), 2);
    }
    EXPECT_EQ(client.query(port, "/kelvane/route/2/source")->texts.at(0), "/kelvane/lfo/1");
    EXPECT_EQ(client.query(port, "/kelvane/route/2/target")->texts.at(0), "/kelvane/input-mode");

    // A record's value is a control like any other.
    client.sendString(port, "/kelvane/add", "xor");
    client.sendInt(port, "/kelvane/chain/0/value", 100);
    route("/kelvane/lfo/2", "/kelvane/chain/0/value", 20);
    EXPECT_TRUE(becomes("/kelvane/chain/0/value", 80));

    // Deleting a route gives the control back its base; clearing gives every one back.
    client.sendInt(port, "/kelvane/route/delete", 2);
    EXPECT_TRUE(becomes("/kelvane/input-mode", 2));
    EXPECT_EQ(number("/kelvane/route/count"), 3);
    client.sendQuery(port, "/kelvane/route/clear");
    EXPECT_TRUE(becomes("/kelvane/route/count", 0));
    EXPECT_EQ(number("/kelvane/transmission"), 0.25);
    EXPECT_EQ(number("/kelvane/chain/0/value"), 100);
    EXPECT_EQ(log().find("ignored"), std::string::npos) << log();
}

TEST_F(RouteRun, BadRoutesChangeNothingAndSayItOnce) {
    client.sendFloat(port, "/kelvane/transmission", 1.0f);
    route("/kelvane/lfo/1", "/kelvane/transmission", 0.5);
    ASSERT_TRUE(becomes("/kelvane/transmission", 1.5));
    struct Row {
        const char* source;
        const char* target;
        double depth, offset;
        const char* line;
    } rows[] = {
        {"/kelvane/lfo/1", "/kelvane/volume", 1, 0, "naming something that does not exist"},
        {"/kelvane/lfo/1", "/kelvane/chain/4/value", 1, 0, "naming something that does not exist"},
        {"/kelvane/lfo/9", "/kelvane/distance", 1, 0, "naming something that does not exist"},
        {"/kelvane/lfo/1", "/kelvane/add", 1, 0, "naming something that does not exist"},
        {"/kelvane/lfo/1", "/kelvane/distance", nan, 0, "a NaN or an infinity"},
        {"/kelvane/lfo/1", "/kelvane/distance", 1, std::numeric_limits<double>::infinity(), "a NaN or an infinity"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.target) + " " + std::to_string(row.depth));
        route(row.source, row.target, row.depth, row.offset);
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return log().find(std::string(row.line) + " (\"/kelvane/route/add\")") != std::string::npos; },
            patience))
            << log();
        EXPECT_EQ(number("/kelvane/route/count"), 1);
        EXPECT_EQ(number("/kelvane/transmission"), 1.5);
    }
    // Wrong arguments, a depth of NaN on a route, a route that is not there.
    client.sendString(port, "/kelvane/route/add", "/kelvane/lfo/1");
    client.sendFloat(port, "/kelvane/route/0/depth", static_cast<float>(nan));
    client.sendFloat(port, "/kelvane/route/5/depth", 1.0f);
    client.sendInt(port, "/kelvane/route/delete", 3);
    client.sendString(port, "/kelvane/lfo/1/shape", "wobble");
    client.sendString(port, "/kelvane/lfo/1/beats", "17 bars");
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return log().find("arguments of the wrong type or number") != std::string::npos; }, patience));
    EXPECT_EQ(number("/kelvane/route/count"), 1);
    EXPECT_EQ(number("/kelvane/route/0/depth"), 0.5);
    EXPECT_EQ(number("/kelvane/lfo/1/shape"), 4);
    EXPECT_EQ(number("/kelvane/lfo/1/beats"), 0);
    EXPECT_EQ(number("/kelvane/transmission"), 1.5);
    // Each kind of mistake is one line, however many came.
    const std::string all = log();
    size_t lines = 0;
    for (size_t at = all.find("control: ignored"); at != std::string::npos; at = all.find("control: ignored", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << all;
}

TEST_F(RouteRun, PresetsKeepRoutesLfosAndTheBaseAndOldPresetsLoadAsBefore) {
    client.sendFloat(port, "/kelvane/transmission", 1.0f);
    client.sendInt(port, "/kelvane/input-mode", 6);
    client.sendString(port, "/kelvane/lfo/3/beats", "1/8t");
    client.sendString(port, "/kelvane/lfo/3/shape", "triangle");
    route("/kelvane/lfo/1", "/kelvane/transmission", 0.5);
    route("/kelvane/lfo/3", "/kelvane/initialization", 2, 3);
    ASSERT_TRUE(becomes("/kelvane/transmission", 1.5));
    client.sendInt(port, "/kelvane/preset/store", 4);
    const fs::path file = data / "presets" / "4.xml";
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(file); }, patience));
    const std::string text = testsupport::readFile(file.string());
    // The performer's base is stored, not the moved value; LFOs 1 and 2 (changed) and 3
    // (followed) are in, and the tempo, which a beat-length LFO follows.
    EXPECT_NE(text.find("<control address=\"/kelvane/transmission\" value=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("<route source=\"/kelvane/lfo/1\" address=\"/kelvane/transmission\" depth=\"0.5\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<lfo number=\"3\" shape=\"triangle\""), std::string::npos) << text;
    EXPECT_NE(text.find("<tempo bpm=\"120\""), std::string::npos) << text;
    EXPECT_EQ(text.find("<lfo number=\"4\""), std::string::npos) << text;

    // Everything changed, then the recall brings it back in one step.
    client.sendQuery(port, "/kelvane/route/clear");
    client.sendFloat(port, "/kelvane/transmission", 0.3f);
    client.sendString(port, "/kelvane/lfo/1/shape", "sine");
    ASSERT_TRUE(becomes("/kelvane/route/count", 0));
    client.sendInt(port, "/kelvane/preset/recall", 4);
    EXPECT_TRUE(becomes("/kelvane/route/count", 2));
    EXPECT_TRUE(becomes("/kelvane/transmission", 1.5));
    EXPECT_EQ(number("/kelvane/base/transmission"), 1.0);
    EXPECT_EQ(number("/kelvane/lfo/1/shape"), 4);
    EXPECT_NEAR(number("/kelvane/lfo/3/beats"), 1.0 / 3, 1e-6);
    EXPECT_EQ(client.query(port, "/kelvane/route/1/target")->texts.at(0), "/kelvane/initialization");

    // A preset of the old form (no routes): its values exactly, and no route moves them.
    fs::create_directories(data / "presets");
    std::ofstream(data / "presets" / "5.xml")
        << "<preset>\n  <control address=\"/kelvane/transmission\" value=\"0.7\"/>\n  <chain/>\n</preset>\n";
    client.sendInt(port, "/kelvane/preset/recall", 5);
    EXPECT_TRUE(becomes("/kelvane/route/count", 0));
    EXPECT_TRUE(becomes("/kelvane/transmission", 0.7));
    EXPECT_EQ(number("/kelvane/input-mode"), 6) << "what the preset leaves out keeps its value";

    // A route to a record the preset does not have: one line, nothing changed.
    std::ofstream(data / "presets" / "6.xml")
        << "<preset>\n  <chain><record kind=\"xor\" value=\"3\"/></chain>\n"
           "  <route source=\"/kelvane/lfo/1\" address=\"/kelvane/chain/1/value\" depth=\"2\"/>\n</preset>\n";
    client.sendInt(port, "/kelvane/preset/recall", 6);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return log().find("Preset 6 not recalled") != std::string::npos; }, patience));
    EXPECT_NE(log().find("a route to \"/kelvane/chain/1/value\""), std::string::npos) << log();
    EXPECT_EQ(number("/kelvane/chain/count"), 0);
    EXPECT_FLOAT_EQ(number("/kelvane/transmission"), 0.7f);
}

// A note length is read by the one number rule: text C's readers took changes nothing.
TEST_F(RouteRun, LfoBeatsRefuseNumbersWithBlanksSignsOrHexadecimal) {
    client.sendString(port, "/kelvane/lfo/5/beats", "2");
    ASSERT_TRUE(becomes("/kelvane/lfo/5/beats", 2));
    for (const char* text : {" 1/4", "+1/4", "0x1", "1/0x4", "\t1 bar", "1 "}) {
        SCOPED_TRACE(text);
        client.sendString(port, "/kelvane/lfo/5/beats", text);
        // The query is answered after the message before it is handled.
        EXPECT_EQ(number("/kelvane/lfo/5/beats"), 2);
    }
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return log().find("/kelvane/lfo/5/beats") != std::string::npos; }, patience))
        << log();
}

TEST_F(RouteRun, LfoAndTempoAddressesSetAndAnswer) {
    struct Row {
        const char* address;
        char type;
        double sent;
        const char* text;
        double answer;
    } rows[] = {
        {"/kelvane/lfo/5/shape", 's', 0, "smooth-random", 6},
        {"/kelvane/lfo/5/shape", 'i', 2, nullptr, 2},
        {"/kelvane/lfo/5/rate", 'f', 0.25, nullptr, 0.25},
        {"/kelvane/lfo/5/rate", 'f', 1000, nullptr, 50},
        {"/kelvane/lfo/5/beats", 's', 0, "2 bars", 8},
        {"/kelvane/lfo/5/beats", 's', 0, "1/4.", 1.5},
        {"/kelvane/lfo/5/beats", 'f', 0, nullptr, 0},
        {"/kelvane/lfo/5/phase", 'f', 0.75, nullptr, 0.75},
        {"/kelvane/lfo/5/reset", 'i', 1, nullptr, 1},
        {"/kelvane/tempo", 'f', 97.5, nullptr, 97.5},
        {"/kelvane/tempo", 'i', 1000, nullptr, 300},
        {"/kelvane/tempo/running", 'i', 0, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        if (row.type == 's') client.sendString(port, row.address, row.text);
        if (row.type == 'i') client.sendInt(port, row.address, static_cast<int>(row.sent));
        if (row.type == 'f') client.sendFloat(port, row.address, static_cast<float>(row.sent));
        EXPECT_TRUE(becomes(row.address, row.answer)) << number(row.address);
    }
    // A stopped transport holds the beat; running again, it moves.
    const double beat = number("/kelvane/tempo/beat");
    EXPECT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo/beat") == beat; }, patience));
    client.sendInt(port, "/kelvane/tempo/running", 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo/beat") > beat; }, patience));
    const double phase = number("/kelvane/beat");
    EXPECT_GE(phase, 0);
    EXPECT_LT(phase, 1);
}

} // namespace
