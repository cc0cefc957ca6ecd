/*
 * Turns HOST:PORT text into socket addresses and socket addresses back into text, and asks the
 * kernel whether a UDP destination or port can be used. ofParseHostPort splits and checks the
 * text; ofNumericEndpoint builds on it, while ofResolveUdp takes a host and port already
 * separated. ofAddressBytes brings both families to one 16-byte form, from which hosts are
 * written. Nothing is kept between calls, and a failure comes back as false or as a non-empty
 * reason.
 */
#include "ofNetAddress.h"

#include "ofNumberText.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Digits alone, at most five of them (no sign, no zeros ahead of a port).
bool parsePort(const std::string& digits, int* port) {
    // Empty text passes this test and is refused by ofParseNumber, which needs a digit.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return ofParseNumber(digits, 1, 65535, port);
}

// A host name or a dotted IPv4 address: letters, digits, '-', '.' and '_'.
bool isHostName(const std::string& name) {
    return !name.empty() && name.size() <= 253 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") ==
               std::string::npos;
}

// An IPv6 address, with an optional zone ("fe80::1%eth0").
bool isIpv6(const std::string& text) {
    const std::string address = text.substr(0, text.find('%'));
    in6_addr parsed{};
    // Without a '%', address is the whole text, the sizes agree and no zone is checked. With one,
    // the zone must have at least one character: "fe80::1%" fails because isHostName refuses an
    // empty name.
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1 &&
           (address.size() == text.size() || isHostName(text.substr(address.size() + 1)));
}

} // namespace

bool ofParseHostPort(const std::string& text, ofHostRule rule, ofHostPort* out) {
    ofHostPort parsed;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        // A colon must follow the bracket directly; the size test comes first so that text[close +
        // 1] stays inside the string. For "[::1]:9000" close is 4, the host is the 3 characters
        // from 1, and the port starts at 6.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        parsed.host = text.substr(1, close - 1);
        if (!isIpv6(parsed.host)) return false;
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.find(':');
        if (colon == std::string::npos) {
            if (rule != ofHostRule::OPTIONAL) return false;
            // The whole text is taken as the port, so "9000" works while "localhost" fails in
            // parsePort.
            port = text;
        } else {
            // More than one colon is an IPv6 address without its brackets: ambiguous.
            if (text.find(':', colon + 1) != std::string::npos) return false;
            parsed.host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (!parsed.host.empty() && !isHostName(parsed.host)) return false;
        }
    }
    if (parsed.host.empty() && rule == ofHostRule::REQUIRED) return false;
    if (!parsePort(port, &parsed.port)) return false;
    *out = parsed;
    return true;
}

bool ofResolveUdp(const std::string& host, int port, bool passive, ofNetEndpoint* out, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // With a null host, AI_PASSIVE gives the wildcard address to bind to; without it the result is
    // loopback.
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || !found) {
        *error = "cannot find host \"" + host + "\": " +
                 (status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status));
        if (found) ::freeaddrinfo(found);
        return false;
    }
    // An IPv4 address fills only part of the storage; clearing it first leaves no bytes of an
    // earlier address behind.
    std::memset(&out->address, 0, sizeof out->address);
    std::memcpy(&out->address, found->ai_addr, found->ai_addrlen);
    out->size = found->ai_addrlen;
    ::freeaddrinfo(found);
    return true;
}

bool ofNumericEndpoint(const std::string& text, ofNetEndpoint* out) {
    ofHostPort hostPort;
    if (!ofParseHostPort(text, ofHostRule::REQUIRED, &hostPort)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // A name such as "localhost:9000" passes ofParseHostPort but fails here, since AI_NUMERICHOST
    // forbids look-ups; the call never waits for a name server.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostPort.host.c_str(), std::to_string(hostPort.port).c_str(), &hints, &found) != 0 || !found)
        return false;
    std::memset(&out->address, 0, sizeof out->address);
    std::memcpy(&out->address, found->ai_addr, found->ai_addrlen);
    out->size = found->ai_addrlen;
    ::freeaddrinfo(found);
    return true;
}

bool ofAddressBytes(const sockaddr* address, unsigned char bytes[16]) {
    if (address->sa_family == AF_INET6) {
        std::memcpy(bytes, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
        return true;
    }
    if (address->sa_family == AF_INET) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(bytes, mapped, 12);
        std::memcpy(bytes + 12, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        return true;
    }
    return false;
}

std::string ofDescribeHost(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    unsigned char bytes[16];
    if (!ofAddressBytes(address, bytes)) return "(unknown)";
    if (IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(bytes)))
        inet_ntop(AF_INET, bytes + 12, text, sizeof text);
    else
        inet_ntop(AF_INET6, bytes, text, sizeof text);
    return text;
}

std::string ofDescribeEndpoint(const sockaddr* address) {
    const std::string host = ofDescribeHost(address);
    int port = 0;
    if (address->sa_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    // The text decides, not the family: an IPv4-mapped sender has family AF_INET6 but is written
    // without colons, so it gets no brackets.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ofCheckUdpDestination(const ofNetEndpoint& destination, bool broadcast) {
    // A UDP connect sends nothing; it asks the kernel for the route and the broadcast rule.
    const int probe = ::socket(destination.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return std::string("no UDP socket: ") + std::strerror(errno);
    const int yes = 1;
    if (broadcast) ::setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    const int status = ::connect(probe, destination.get(), destination.size);
    // Saved before close, which may change errno.
    const int reason = errno;
    ::close(probe);
    if (status == 0) return {};
    if (reason == EACCES) return "a broadcast address; give the address of one receiver";
    return std::strerror(reason);
}

std::string ofCheckUdpPortFree(int port) {
    // Without SO_REUSEADDR, so any socket already bound there shows.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return std::string("no UDP socket: ") + std::strerror(errno);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(port));
    // Binding to INADDR_ANY also collides with a socket bound to a single IPv4 address. The probe
    // is closed before returning, so the caller can then bind the port itself.
    const int status = ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any);
    const int reason = errno;
    ::close(probe);
    if (status == 0) return {};
    if (reason == EADDRINUSE) return "UDP port " + std::to_string(port) + " is in use (another program listens there)";
    return "UDP port " + std::to_string(port) + ": " + std::strerror(reason);
}
