// The built program under heavy control over real OSC sockets: a chain as long as it may be,
// cleared again and again at HD, and bursts of chain edits far beyond what a frame takes.
// Each waits for the answer it checks with a deadline far above a working run's seconds.
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::OscClient;

constexpr int chainLimit = 1000; // as the README states

size_t count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

class ControlLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("kelvane-load-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        port = testsupport::freeUdpPort();
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(folder);
    }
    void start(std::vector<std::string> extra) {
        std::vector<std::string> argv{KELVANE_BINARY, "--source", "test", "--headless", "--frames",
                                      "100000000", "--osc", std::to_string(port), "--data",
                                      (folder / "data").string(), "--stats"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        app = std::make_unique<testsupport::Process>(argv, "");
    }
    double chainCount(std::chrono::milliseconds timeout) {
        const auto answer = client.query(port, "/kelvane/chain/count", timeout);
        if (!answer || answer->numbers.size() != 1) return -1;
        return answer->numbers[0];
    }
    // `messages` adds in one datagram (a bundle).
    void sendAdds(int messages) {
        lo_address target = lo_address_new("127.0.0.1", std::to_string(port).c_str());
        lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
        for (int i = 0; i < messages; ++i) {
            lo_message message = lo_message_new();
            lo_message_add_string(message, i % 2 ? "xor" : "mod");
            lo_bundle_add_message(bundle, "/kelvane/add", message);
        }
        lo_send_bundle(target, bundle);
        lo_bundle_free_recursive(bundle);
        lo_address_free(target);
    }

    // A stats line written after `offset` of the output counts processed frames.
    void expectFramesAfter(size_t offset) {
        const bool framesWentOn = testsupport::waitUntil(
            [&] {
                const std::string out = app->out();
                for (size_t at = out.find("stats: ", offset); at != std::string::npos;
                     at = out.find("stats: ", at + 1)) {
                    if (std::atol(out.c_str() + at + 7) > 0) return true;
                }
                return false;
            },
            60s);
        EXPECT_TRUE(framesWentOn) << app->out() << app->err();
    }

    fs::path folder;
    int port = 0;
    OscClient client;
    std::unique_ptr<testsupport::Process> app;
};

} // namespace

// A clear carries the reset the first frame carries; neither runs the plain steps over the
// whole chain (which at HD took minutes a clear with this chain): each clear is followed by
// frames, and the query after it is answered.
TEST_F(ControlLoad, FirstFrameAndClearsWithTheLongestChainAtHd) {
    {
        std::ofstream preset(folder / "long.xml");
        preset << "<preset><control address=\"/kelvane/input-mode\" value=\"6\"/><chain>";
        for (int i = 0; i < chainLimit; ++i)
            preset << "<record kind=\"" << (i % 2 ? "roll" : "modulate") << "\" value=\"" << i % 7
                   << "\"/>";
        preset << "</chain></preset>";
    }
    start({"--size", "1920x1080", "--preset", (folder / "long.xml").string()});
    ASSERT_EQ(chainCount(60s), chainLimit) << app->err();
    for (int clear = 0; clear < 5; ++clear) {
        client.sendQuery(port, "/kelvane/clear");
        client.sendInt(port, "/kelvane/clear", 1);
        ASSERT_EQ(chainCount(60s), chainLimit) << "clear " << clear << "\n" << app->err();
    }
    expectFramesAfter(app->out().size());
}

// 100 datagrams of 200 adds each: the chain fills to its limit with one line, the adds beyond
// it change nothing, the query sent after the burst is answered once the adds before it have
// run, and the frames go on.
TEST_F(ControlLoad, BurstOfAddsFillsTheChainToItsLimitAndControlStaysAlive) {
    start({});
    ASSERT_EQ(chainCount(60s), 0) << app->err();
    for (int datagram = 0; datagram < 100; ++datagram)
        sendAdds(200);
    const size_t before = app->out().size();
    EXPECT_EQ(chainCount(60s), chainLimit) << app->err();
    client.sendString(port, "/kelvane/add", "xor");
    EXPECT_EQ(chainCount(60s), chainLimit);
    const auto kind = client.query(port, "/kelvane/chain/999/kind", 60s);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->texts.at(0), "XOR");
    // Below the limit again, an add goes in.
    client.sendInt(port, "/kelvane/delete", 0);
    client.sendString(port, "/kelvane/add", "limit");
    EXPECT_EQ(client.query(port, "/kelvane/chain/999/kind", 60s)->texts.at(0), "LIMIT");
    expectFramesAfter(before);
    const std::string log = app->out() + app->err();
    EXPECT_EQ(count(log, "The chain holds 1000 effects, its limit"), 2u) << log;
}
