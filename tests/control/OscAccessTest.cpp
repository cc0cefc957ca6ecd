// Who may control over OSC, end to end: the built program on real sockets, clients on distinct
// loopback addresses (127.0.0.2, 127.0.0.3 and ::1 are different senders to the kernel), and
// the command lines that must stop before anything starts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::OscClient;

// A headless run taking OSC on a free port with the extra arguments; ready once it answers.
struct OscInstrument {
    // Builds the command line, clears the data folder and only then starts the program. It returns
    // without waiting for the socket, so a test's first number() call has to come before anything
    // sent without a retry. The frame count is there to keep the run going until the destructor
    // ends it.
    explicit OscInstrument(const std::vector<std::string>& extra, const std::string& listen = "") {
        port = testsupport::freeUdpPort();
        std::vector<std::string> argv{KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000",
                                      "--data", data.string(), "--osc",
                                      listen.empty() ? std::to_string(port) : listen + ":" + std::to_string(port)};
        // The caller's options go after the fixed ones, before the process starts; nothing can be
        // added later.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Presets left by an earlier instrument of this test process would otherwise be found
        // here, as the folder name is the same for each of them.
        fs::remove_all(data);
        app = std::make_unique<testsupport::Process>(argv, "");
    }
    ~OscInstrument() {
        // The process goes before its folder, so that it cannot write into a folder already
        // removed.
        app.reset();
        fs::remove_all(data);
    }
    // Output first, then errors: the order of lines between the two streams is lost, so tests
    // count lines and do not compare positions.
    std::string log() const { return app->out() + app->err(); }
    // Waits longer than the client's default of 10 seconds, because the first call also covers the
    // program's start. No answer gives NaN, which equals nothing and so fails an EXPECT_EQ.
    double number(OscClient& client, const std::string& address) { return client.number(port, address, 30s); }

    // The process id keeps test programs running side by side apart. Two instruments alive at once
    // in one process would share the folder.
    fs::path data = fs::temp_directory_path() / ("kelvane-osc-access-" + std::to_string(::getpid()));
    int port = 0;
    std::unique_ptr<testsupport::Process> app;
};

// A UDP socket that holds a port, as another program listening there would.
struct HeldPort {
    // Binds to port 0 on all IPv4 addresses, which leaves the choice of port to the kernel, then
    // asks which one it got.
    HeldPort() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        socklen_t size = sizeof any;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &size);
        port = ntohs(any.sin_port);
    }
    // The port is taken only while this object lives, so it must outlast the runs that are meant
    // to collide with it.
    ~HeldPort() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

} // namespace

TEST(OscAccess, AnAllowedSenderControlsARefusedOneChangesNothingAndIsNamedOnce) {
    OscInstrument run({"--osc-allow", "127.0.0.2"});
    OscClient allowed("127.0.0.2");
    OscClient refused("127.0.0.3");
    OscClient local6("::1");
    OscClient local4;
    // This comes first because it repeats its query until the program is up; the plain sends below
    // go out once and would be lost before that.
    ASSERT_EQ(run.number(allowed, "/kelvane/distance"), 8) << run.log(); // the default: it runs

    // 7 is neither the default 8 nor the 30 and 31 the refused client sends, so the value read
    // back tells whose message counted.
    allowed.sendInt(run.port, "/kelvane/distance", 7);
    EXPECT_EQ(run.number(allowed, "/kelvane/distance"), 7);
    // Twenty rounds of five datagrams make 100 refused ones. Each kind would leave its own trace
    // if it got through: a changed distance, a longer chain, a preset file, an answer, or a line
    // about a malformed packet.
    for (int i = 0; i < 20; ++i) {
        refused.sendInt(run.port, "/kelvane/distance", 30);
        refused.sendString(run.port, "/kelvane/add", "xor");
        refused.sendInt(run.port, "/kelvane/preset/store", 1);
        refused.sendQuery(run.port, "/kelvane/distance");
        refused.sendRaw(run.port, "garbage", 7);
    }
    // Datagrams are read in the order they came: an answer to the allowed sender now comes
    // after everything the refused one sent was dealt with.
    EXPECT_EQ(run.number(allowed, "/kelvane/distance"), 7);
    EXPECT_EQ(run.number(allowed, "/kelvane/chain/count"), 0);
    // The log arrives by another way than the OSC answers, so an answer does not prove the line is
    // out yet; hence the polling.
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::linesWith(run.log(), "127.0.0.3") >= 1; }, 10s));
    // One more refused message after the line has been seen: a second line for the same sender
    // would raise the count below to 2.
    refused.sendInt(run.port, "/kelvane/distance", 31);
    EXPECT_EQ(run.number(allowed, "/kelvane/distance"), 7);
    EXPECT_EQ(run.number(allowed, "/kelvane/distance"), 7); // a frame later: any line is out
    refused.receiveFor(200ms);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(refused.received.empty()) << refused.received.front().address;
    EXPECT_FALSE(fs::exists(run.data / "presets" / "1.xml"));

    // One copy of the log, so that the counts below all judge the same text.
    const std::string log = run.log();
    EXPECT_EQ(testsupport::linesWith(log, "127.0.0.3"), 1) << log;
    EXPECT_EQ(testsupport::linesWith(log, "OSC: refused messages from 127.0.0.3 (only this computer and "
                                          "--osc-allow may control; --osc-allow 127.0.0.3 lets it)"),
              1)
        << log;
    EXPECT_EQ(testsupport::linesWith(log, "malformed"), 0) << log; // refused datagrams are not read
    EXPECT_EQ(testsupport::linesWith(log, "127.0.0.2"), 1) << log; // the start line only

    // This computer always may, over IPv6 as over IPv4; the answers go back the same way.
    local6.sendInt(run.port, "/kelvane/input-mode", 3);
    // The two local clients set different values, 3 and then 4, so neither check can pass on what
    // the other one left.
    EXPECT_EQ(run.number(local6, "/kelvane/input-mode"), 3);
    local4.sendInt(run.port, "/kelvane/input-mode", 4);
    EXPECT_EQ(run.number(local4, "/kelvane/input-mode"), 4);
}

TEST(OscAccess, WithoutAnAllowListOnlyThisComputerControls) {
    OscInstrument run({});
    OscClient local6("::1");
    OscClient other("127.0.0.2");
    ASSERT_EQ(run.number(local6, "/kelvane/distance"), 8) << run.log();
    other.sendInt(run.port, "/kelvane/distance", 9);
    local6.sendInt(run.port, "/kelvane/distance", 4);
    EXPECT_EQ(run.number(local6, "/kelvane/distance"), 4);
    // This line is what shows that the 9 was refused: the 4 sent after it would have replaced it
    // either way.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::linesWith(run.log(), "refused messages from 127.0.0.2") == 1; }, 10s))
        << run.log();
}

TEST(OscAccess, ListensOnTheAddressGivenIPv6Included) {
    for (const char* listen : {"[::1]", "127.0.0.1"}) {
        SCOPED_TRACE(listen);
        OscInstrument run({}, listen);
        // The brackets belong to the option's syntax, where they part the address's colons from
        // the port's. The client takes the bare address and would throw on "[::1]".
        OscClient client(std::string(listen) == "[::1]" ? "::1" : "127.0.0.1");
        ASSERT_EQ(run.number(client, "/kelvane/distance"), 8) << run.log();
        client.sendInt(run.port, "/kelvane/edge-mode", 2);
        EXPECT_EQ(run.number(client, "/kelvane/edge-mode"), 2) << run.log();
        // The log names the address without its brackets.
        EXPECT_EQ(testsupport::linesWith(run.log(), "OSC: listening on UDP port " + std::to_string(run.port) +
                                                        " at " + (std::string(listen) == "[::1]" ? "::1" : listen)),
                  1)
            << run.log();
    }
}

TEST(OscAccess, APacketGetsAtMostEightAnswers) {
    OscInstrument run({});
    OscClient client;
    ASSERT_EQ(run.number(client, "/kelvane/distance"), 8) << run.log();
    // One datagram of 200 queries; then a query of its own, answered after the bundle's.
    const std::vector<std::string> queries(200, "/kelvane/input-mode");
    // Only answers from here on may count towards the eight.
    client.received.clear();
    client.sendQueries(run.port, queries);
    // The different address makes this answer an end mark: waitFor collects what arrives before
    // it, so the bundle's answers are already in `received` when it returns. query() would not do
    // here, as it empties that list first.
    client.sendQuery(run.port, "/kelvane/chain/count");
    ASSERT_TRUE(client.waitFor("/kelvane/chain/count", 30s)) << run.log();
    size_t answers = 0;
    for (const auto& m : client.received) answers += m.address == "/kelvane/input-mode";
    EXPECT_EQ(answers, 8u);
}

TEST(OscAccess, FeedbackReachesAnIPv6Receiver) {
    // Made before the program, whose command line needs this port.
    OscClient feedback("::1");
    OscInstrument run({"--osc-feedback", "[::1]:" + std::to_string(feedback.port())});
    OscClient client;
    ASSERT_EQ(run.number(client, "/kelvane/distance"), 8) << run.log();
    client.sendInt(run.port, "/kelvane/distance", 12);
    // receiveFor adds to the list, so each try looks through all feedback so far and passes over
    // other addresses and other distances.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            feedback.receiveFor(50ms);
            for (const auto& m : feedback.received)
                if (m.address == "/kelvane/distance" && m.numbers.at(0) == 12) return true;
            return false;
        },
        30s))
        << run.log();
}

// Each mistake: status 2 with one line naming it, before the first frame.
TEST(OscAccess, BadNetworkInputStopsTheRunWithOneLine) {
    // Lives through the whole table, so the rows that use its port find it taken at each run.
    HeldPort held;
    const std::string heldPort = std::to_string(held.port);
    struct Row {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"--osc", "9000", "--osc-allow", "10.0.0.300"}, "--osc-allow \"10.0.0.300\": \"10.0.0.300\" is no address or range"},
        {{"--osc", "9000", "--osc-allow", "10.0.0.0/33"}, "\"10.0.0.0/33\" is no address or range"},
        {{"--osc", "9000", "--osc-allow", "10.0.0.1,"}, "\"\" is no address or range"},
        {{"--osc", "9000", "--osc-allow", "tablet.local"}, "\"tablet.local\" is no address or range"},
        {{"--osc-allow", "10.0.0.1"}, "--osc-allow names who may send to --osc; give --osc [ADDRESS:]PORT too"},
        {{"--osc", "::1:9000"}, "--osc \"::1:9000\": expected [ADDRESS:]PORT"},
        {{"--osc", "192.0.2.1:" + heldPort}, "(not an address of this computer)"},
        {{"--osc", "[2001:db8::1]:" + heldPort}, "(not an address of this computer)"},
        {{"--osc", heldPort}, "--osc " + heldPort + ": UDP port " + heldPort + ": Address already in use (another program listens there)"},
        {{"--osc", "127.0.0.1:" + heldPort}, "(another program listens there)"},
        {{"--osc", "no.such.host.invalid:9000"}, "cannot find host \"no.such.host.invalid\""},
        {{"--osc-feedback", "255.255.255.255:9000"}, "--osc-feedback \"255.255.255.255:9000\": cannot send to 255.255.255.255:9000: a broadcast address"},
        {{"--osc-feedback", "no.such.host.invalid:9000"}, "--osc-feedback \"no.such.host.invalid:9000\": cannot find host"},
        {{"--stream", "udp://no.such.host.invalid:5000"}, "--stream \"udp://no.such.host.invalid:5000\": cannot find host"},
        {{"--stream", "srt://no.such.host.invalid:5000"}, "--stream \"srt://no.such.host.invalid:5000\": cannot find host"},
        {{"--stream", "srt://:" + heldPort}, "--stream \"srt://:" + heldPort + "\": UDP port " + heldPort + " is in use"},
    };
    for (const Row& row : rows) {
        // Five frames only: a run that wrongly accepts its arguments ends by itself, and then
        // fails on the status.
        std::vector<std::string> argv{KELVANE_BINARY, "--source", "test", "--headless", "--frames", "5"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const testsupport::CommandResult result = testsupport::runCommand(argv, "", 60s);
        SCOPED_TRACE(row.says);
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        // Counted apart from the wording below, so a second error line fails the row even when the
        // expected one is there.
        EXPECT_EQ(testsupport::linesWith(result.err, "[error]"), 1) << result.err;
        EXPECT_EQ(testsupport::linesWith(result.err, row.says), 1) << result.err;
        EXPECT_EQ(testsupport::linesWith(result.out, "frames"), 0) << result.out; // no stream or run began
    }
}

// A second listener on a port a first one holds is refused at start, naming the port.
TEST(OscAccess, ASecondSrtListenerOnAPortInUseNamesThePort) {
    const int port = testsupport::freeUdpPort();
    const std::string url = "srt://:" + std::to_string(port);
    testsupport::Process first({KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000",
                                "--stream", url},
                               "");
    // The second program may start only once the first one is listening; started sooner, it could
    // take the port itself.
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.out().find("waiting for a receiver") != std::string::npos; },
                                       60s))
        << first.out() << first.err();
    // The same URL, but five frames, so that this run would end even if it were not refused.
    const testsupport::CommandResult second = testsupport::runCommand(
        {KELVANE_BINARY, "--source", "test", "--headless", "--frames", "5", "--stream", url}, "", 60s);
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(testsupport::linesWith(second.err, "--stream \"" + url + "\": UDP port " + std::to_string(port) +
                                                      " is in use (another program listens there)"),
              1)
        << second.out << second.err;
    EXPECT_EQ(testsupport::linesWith(second.out + second.err, "no receiver"), 0);
}
