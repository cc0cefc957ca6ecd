// The one reader of HOST:PORT, the allow list and the door of a network control, on real
// socket addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "ofNetAddress.h"
#include "ofNetAllowList.h"
#include "ofNetSenderGate.h"

namespace {

// Feeds literal text to the host-and-port reader, the destination check, the allow list and the
// sender gate, and compares what comes back. This helper turns a numeric literal into a socket
// address, which the later tests hand on through get() to be described, allowed or admitted. A
// literal that does not parse marks the test failed and shows the text, but the test goes on,
// because a fatal assertion cannot be used in a function that returns a value. A gate is built
// from a list that is already filled, and its refusals gather until takeRefused collects them.
ofNetEndpoint endpoint(const std::string& text) {
    ofNetEndpoint out;
    EXPECT_TRUE(ofNumericEndpoint(text, &out)) << text;
    return out;
}

} // namespace

// Accepted ports run from 1 to 65535, and both ends have a row. Value alone does not decide:
// 0000009000 amounts to 9000 and is still refused. Brackets are dropped from the host that is
// returned, while a zone such as %eth0 stays in it.
TEST(HostPort, EveryFormIsReadOneWay) {
    struct Row {
        const char* text;
        // Decides whether the host may be left out: "9000" and ":9000" give an empty host under
        // OPTIONAL and are refused under REQUIRED.
        ofHostRule rule;
        bool ok;
        // Host and port are compared for accepted rows only; in a refused row they are filler.
        const char* host;
        int port;
    } rows[] = {
        {"192.168.1.20:9000", ofHostRule::REQUIRED, true, "192.168.1.20", 9000},
        {"[::1]:9000", ofHostRule::REQUIRED, true, "::1", 9000},
        {"[fe80::2%eth0]:7", ofHostRule::REQUIRED, true, "fe80::2%eth0", 7},
        {"stage.local:65535", ofHostRule::REQUIRED, true, "stage.local", 65535},
        {"localhost:1", ofHostRule::REQUIRED, true, "localhost", 1},
        {"9000", ofHostRule::OPTIONAL, true, "", 9000},
        {":9000", ofHostRule::OPTIONAL, true, "", 9000},
        {"[::]:9000", ofHostRule::OPTIONAL, true, "::", 9000},
        // Refused: no port, a bad port, an IPv6 address without brackets, stray characters.
        {"9000", ofHostRule::REQUIRED, false, "", 0},
        {":9000", ofHostRule::REQUIRED, false, "", 0},
        {"host", ofHostRule::REQUIRED, false, "", 0},
        {"host:", ofHostRule::REQUIRED, false, "", 0},
        {"host:0", ofHostRule::REQUIRED, false, "", 0},
        {"host:65536", ofHostRule::REQUIRED, false, "", 0},
        {"host:+90", ofHostRule::REQUIRED, false, "", 0},
        {"host: 90", ofHostRule::REQUIRED, false, "", 0},
        {"host:0000009000", ofHostRule::REQUIRED, false, "", 0},
        {"::1:9000", ofHostRule::REQUIRED, false, "", 0},
        {"[::1]9000", ofHostRule::REQUIRED, false, "", 0},
        {"[::1:9000", ofHostRule::REQUIRED, false, "", 0},
        {"[stage.local]:9000", ofHostRule::REQUIRED, false, "", 0},
        {"[]:9000", ofHostRule::OPTIONAL, false, "", 0},
        {"user@host:9000", ofHostRule::REQUIRED, false, "", 0},
        {"host/x:9000", ofHostRule::REQUIRED, false, "", 0},
        {"", ofHostRule::OPTIONAL, false, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ofHostPort parsed;
        // Fatal, so a wrong verdict ends the test here and host and port are not compared for that
        // row.
        ASSERT_EQ(ofParseHostPort(row.text, row.rule, &parsed), row.ok);
        if (!row.ok) continue;
        EXPECT_EQ(parsed.host, row.host);
        EXPECT_EQ(parsed.port, row.port);
    }
}

// These literals are already in the form the describer writes, brackets included, so the output
// must equal the input exactly.
TEST(HostPort, SendersAreWrittenAndReadBack) {
    for (const char* text : {"127.0.0.1:9000", "[::1]:9000", "[2001:db8::7]:1"}) {
        const ofNetEndpoint e = endpoint(text);
        EXPECT_EQ(ofDescribeEndpoint(e.get()), text);
    }
    // An IPv4 sender reaching an IPv6 socket is written as IPv4, so it is named one way.
    const ofNetEndpoint mapped = endpoint("[::ffff:192.0.2.5]:80");
    EXPECT_EQ(ofDescribeEndpoint(mapped.get()), "192.0.2.5:80");
    // The host alone, without port or brackets, is also the form in which the gate reports refused
    // senders.
    EXPECT_EQ(ofDescribeHost(mapped.get()), "192.0.2.5");
    ofNetEndpoint e;
    EXPECT_FALSE(ofNumericEndpoint("localhost:9000", &e)); // no look-up for a written sender
}

TEST(HostPort, DestinationsAreCheckedBeforeUse) {
    ofNetEndpoint e;
    std::string error;
    // Fatal because the next check reads the endpoint filled in here.
    ASSERT_TRUE(ofResolveUdp("localhost", 9000, false, &e, &error)) << error;
    EXPECT_EQ(ofCheckUdpDestination(e), "");
    // The .invalid top-level domain is reserved and never resolves, so this look-up fails on any
    // network that keeps to the standard.
    EXPECT_FALSE(ofResolveUdp("no.such.host.invalid", 9000, false, &e, &error));
    EXPECT_NE(error.find("cannot find host \"no.such.host.invalid\""), std::string::npos) << error;
    // The check returns a reason as text, and an empty string means the destination may be used.
    EXPECT_NE(ofCheckUdpDestination(endpoint("255.255.255.255:9000")).find("broadcast"), std::string::npos);
    EXPECT_EQ(ofCheckUdpDestination(endpoint("255.255.255.255:9000"), true), ""); // a sender that broadcasts
    EXPECT_EQ(ofCheckUdpDestination(endpoint("[::1]:9000")), "");
}

TEST(AllowList, AddressesAndRangesOfBothFamilies) {
    ofNetAllowList list;
    std::string error;
    // One string may mix ranges and single addresses of both families, and an IPv6 address may
    // stand in brackets.
    ASSERT_TRUE(list.add("192.168.1.0/24,10.0.0.7,2001:db8::/32,[fe80::2]", &error)) << error;
    struct Row {
        const char* sender;
        bool allowed;
    } rows[] = {
        {"192.168.1.0:1", true},  {"192.168.1.255:1", true}, {"192.168.2.1:1", false},
        {"10.0.0.7:1", true},     {"10.0.0.8:1", false},     {"[::ffff:192.168.1.9]:1", true},
        {"[2001:db8:ffff::1]:1", true}, {"[2001:db9::1]:1", false}, {"[fe80::2]:1", true},
        {"[fe80::3]:1", false},   {"127.0.0.1:1", false},    {"[::1]:1", false},
    };
    for (const Row& row : rows) EXPECT_EQ(list.allows(endpoint(row.sender).get()), row.allowed) << row.sender;

    ofNetAllowList local;
    local.addThisComputer();
    EXPECT_TRUE(local.allows(endpoint("127.0.0.1:5").get()));
    EXPECT_TRUE(local.allows(endpoint("[::1]:5").get()));
    EXPECT_TRUE(local.allows(endpoint("[::ffff:127.0.0.1]:5").get()));
    EXPECT_FALSE(local.allows(endpoint("127.0.0.2:5").get()));

    ofNetAllowList bits;
    ASSERT_TRUE(bits.add("172.16.0.0/12,0.0.0.0/0", &error));
    EXPECT_TRUE(bits.allows(endpoint("8.8.8.8:1").get()));
    EXPECT_FALSE(bits.allows(endpoint("[2001:db8::1]:1").get())); // an IPv4 range holds no IPv6
}

TEST(AllowList, ABadEntryIsNamedAndNothingIsAdded) {
    for (const char* text : {"", "10.0.0.1,", ",10.0.0.1", "10.0.0.256", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1",
                             "10.0.0.0/8x", "fe80::/129", "stage.local", "10.0.0.1 ", "10.0.0.1;10.0.0.2",
                             "[10.0.0.1]x"}) {
        ofNetAllowList list;
        std::string error;
        EXPECT_FALSE(list.add(std::string("192.168.1.1,") + text, &error)) << text;
        EXPECT_NE(error.find("is no address or range"), std::string::npos) << error;
        EXPECT_TRUE(list.empty()) << text;
    }
}

TEST(SenderGate, EachRefusedSenderIsNamedOnceInBoundedMemory) {
    ofNetAllowList list;
    list.addThisComputer();
    ofNetSenderGate gate(list);
    std::vector<std::string> named;
    // Starts as true so that the false expected below proves the call writes it.
    bool beyond = true;
    gate.takeRefused(&named, &beyond);
    EXPECT_TRUE(named.empty());
    EXPECT_FALSE(beyond);

    EXPECT_TRUE(gate.admit(endpoint("127.0.0.1:9").get()));
    // Nine refusals from two hosts must give two names, in the order first seen. Port and mapped
    // form do not make a new sender.
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(gate.admit(endpoint("127.0.0.3:9").get()));
        EXPECT_FALSE(gate.admit(endpoint("[::ffff:127.0.0.3]:10").get())); // the same sender
        EXPECT_FALSE(gate.admit(endpoint("[2001:db8::1]:9").get()));
    }
    gate.takeRefused(&named, &beyond);
    EXPECT_EQ(named, (std::vector<std::string>{"127.0.0.3", "2001:db8::1"}));
    EXPECT_FALSE(beyond);

    // A flood of forged senders: the first ones are named, then one note that there are more.
    for (int i = 0; i < 1000; ++i) {
        // Spreads i over two bytes to give 1000 different hosts: 999 becomes 10.0.3.231.
        const std::string sender = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":9";
        EXPECT_FALSE(gate.admit(endpoint(sender).get()));
    }
    gate.takeRefused(&named, &beyond);
    // The two names collected earlier still count against the limit, so taking names does not make
    // room for new ones.
    EXPECT_EQ(named.size(), ofNetSenderGate::namedAtMost - 2);
    EXPECT_TRUE(beyond);
    // A new host after the limit is still refused, but it is neither named nor reported as beyond
    // again.
    EXPECT_FALSE(gate.admit(endpoint("10.9.9.9:9").get()));
    gate.takeRefused(&named, &beyond);
    EXPECT_TRUE(named.empty());
    EXPECT_FALSE(beyond); // said once
}
