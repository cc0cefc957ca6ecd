// --link with a second peer in another process (link_peer), in a network namespace of the
// test's own: only loopback, with a route for multicast on it, so the peers meet there and
// nothing goes out to any network. The instrument and the peer meet in one session and keep
// its tempo; a tempo set here over OSC reaches the peer; the peer's answer comes back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "OscClient.h"
#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 30s;
constexpr const char* insideMark = "KELVANE_LINK_NAMESPACE";

std::string self() {
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Whether a multicast datagram to Link's group on loopback comes back to a socket joined to
// it: the condition for peers to meet here.
bool multicastDelivers() {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0), sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    bool delivered = false;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(20899);
    group.sin_addr.s_addr = inet_addr("224.76.78.75");
    sockaddr_in any = group;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq join{};
    join.imr_multiaddr = group.sin_addr;
    join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{2, 0};
    if (receiver >= 0 && sender >= 0 && ::bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::setsockopt(receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0 &&
        ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0 &&
        ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) == 0 &&
        ::sendto(sender, "probe", 5, 0, reinterpret_cast<sockaddr*>(&group), sizeof group) == 5) {
        char buffer[8];
        delivered = ::recv(receiver, buffer, sizeof buffer, 0) == 5;
    }
    if (receiver >= 0) ::close(receiver);
    if (sender >= 0) ::close(sender);
    return delivered;
}

double lastTempo(const std::string& out) {
    const size_t at = out.rfind("tempo ");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 6);
}

TEST(Link, ASecondPeerInAnotherProcessSharesTheTempoBothWays) {
    if (!std::getenv(insideMark)) {
        // This test again, inside a network namespace of its own.
        testsupport::Process inside({"unshare", "-rn", "sh", "-c",
                                     "ip link set lo up && ip route add 224.0.0.0/4 dev lo && exec \"$0\" "
                                     "--gtest_filter=Link.ASecondPeerInAnotherProcessSharesTheTempoBothWays",
                                     self()},
                                    "", {std::string(insideMark) + "=1"});
        const auto status = inside.wait(120s);
        ASSERT_TRUE(status.has_value()) << inside.out() << inside.err();
        if (inside.out().find("[ RUN      ]") == std::string::npos)
            GTEST_SKIP() << "no network namespace of our own here (unshare -rn; ip link set lo up): neither the "
                            "instrument nor the peer was run with --link. "
                         << inside.err();
        if (inside.out().find("[  SKIPPED ]") != std::string::npos)
            GTEST_SKIP() << inside.out();
        EXPECT_EQ(*status, 0) << inside.out() << inside.err();
        return;
    }
    if (!multicastDelivers())
        GTEST_SKIP() << "a multicast datagram on loopback did not come back inside the namespace: the peers could "
                        "not meet, so neither the instrument nor the peer was run with --link";

    testsupport::Process peer({LINK_PEER_BINARY, "100", "140", "90"}, "");
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.out().find("tempo 100.000") != std::string::npos; }, patience));
    const int port = testsupport::freeUdpPort();
    testsupport::OscClient client;
    testsupport::Process app({KELVANE_BINARY, "--source", "test", "--headless", "--frames", "100000000", "--link",
                              "--osc", std::to_string(port)},
                             "");
    ASSERT_TRUE(client.query(port, "/kelvane/chain/count", patience)) << app.err();
    const auto number = [&](const std::string& address) { return client.number(port, address); };
    // The two meet in one session, whose tempo both keep (the older session's, or when they
    // started within half a second of each other, the one Link's session ids pick).
    EXPECT_TRUE(testsupport::waitUntil([&] { return app.out().find("Link: 1 peer") != std::string::npos; }, patience))
        << app.out() << app.err();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const double here = number("/kelvane/tempo"), there = lastTempo(peer.out());
            return (there == 100 || there == 120) && std::fabs(here - there) < 0.01;
        },
        patience))
        << number("/kelvane/tempo") << "\n" << peer.out() << app.out();
    const auto answer = client.query(port, "/kelvane/tempo/source");
    ASSERT_TRUE(answer && answer->texts.size() == 1);
    EXPECT_EQ(answer->texts[0], "link");
    // The beat moves with the session: a beat at 100 BPM is 0.6 s.
    const double beat = number("/kelvane/tempo/beat");
    EXPECT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo/beat") > beat + 1; }, patience));
    // A tempo set here reaches the peer, whose answer comes back.
    client.sendFloat(port, "/kelvane/tempo", 140.0f);
    EXPECT_TRUE(testsupport::waitUntil([&] { return peer.out().find("tempo 140.000") != std::string::npos; }, patience))
        << peer.out();
    EXPECT_TRUE(testsupport::waitUntil([&] { return std::fabs(number("/kelvane/tempo") - 90) < 0.01; }, patience))
        << number("/kelvane/tempo") << "\n" << peer.out();
    EXPECT_NEAR(lastTempo(peer.out()), 90, 0.01);
    // Free again: the session's tempo no longer sets it.
    client.sendString(port, "/kelvane/tempo/source", "free");
    client.sendFloat(port, "/kelvane/tempo", 120.0f);
    EXPECT_TRUE(testsupport::waitUntil([&] { return number("/kelvane/tempo") == 120; }, patience));
    EXPECT_NEAR(lastTempo(peer.out()), 90, 0.01) << "a free tempo stays here";
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err();
    EXPECT_EQ(peer.stop(SIGTERM), 0);
}

} // namespace
