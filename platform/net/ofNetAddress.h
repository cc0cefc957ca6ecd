#pragma once
// Network addresses as people write them and sockets take them: one reader of HOST:PORT for
// every option that names one, look-ups for UDP, and one way of writing a sender down.
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

struct ofHostPort {
    std::string host; // a name or a numeric address, without brackets; empty: none was given
    int port = 0;
};

enum class ofHostRule {
    REQUIRED, // HOST:PORT
    OPTIONAL, // HOST:PORT, :PORT or PORT
};

// "HOST:PORT" with HOST a name, an IPv4 address or an IPv6 address in brackets
// ("[::1]:9000"), and PORT 1 to 65535. False when the text is none of these.
bool ofParseHostPort(const std::string& text, ofHostRule rule, ofHostPort* out);

// An IPv4 or IPv6 socket address.
struct ofNetEndpoint {
    sockaddr_storage address{};
    socklen_t size = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
    int family() const { return address.ss_family; }
};

// The first UDP address of `host` (a name or a numeric address; empty with `passive`: every
// interface). False with the resolver's reason in *error.
bool ofResolveUdp(const std::string& host, int port, bool passive, ofNetEndpoint* out, std::string* error);

// "192.0.2.1:9000", "[2001:db8::1]:9000" read back without any look-up.
bool ofNumericEndpoint(const std::string& text, ofNetEndpoint* out);

// The address alone ("192.0.2.1", "2001:db8::1") and with its port ("[2001:db8::1]:9000").
// An IPv4 address reaching an IPv6 socket (::ffff:192.0.2.1) is written as IPv4.
std::string ofDescribeHost(const sockaddr* address);
std::string ofDescribeEndpoint(const sockaddr* address);

// The 16 bytes of an address in IPv6 form (IPv4 as ::ffff:a.b.c.d); false for other families.
bool ofAddressBytes(const sockaddr* address, unsigned char bytes[16]);

// Whether a UDP datagram could leave for this address now: a route, and, unless `broadcast`
// (a sender that enables it), no broadcast address. Empty when it could, otherwise why not.
std::string ofCheckUdpDestination(const ofNetEndpoint& destination, bool broadcast = false);

// Whether a listener could take this UDP port on every interface now. Empty when it could,
// otherwise why not ("in use").
std::string ofCheckUdpPortFree(int port);
