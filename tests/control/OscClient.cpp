/*
 * Sends OSC packets over a plain UDP socket and gathers the answers that come back to the same
 * port; liblo only turns messages into bytes and back. Typed sends build a message and pass
 * through sendMessage to sendRaw, while a bundle of queries is packed on its own and joins at
 * sendRaw. Incoming datagrams are read one at a time by receiveOne, which appends to the public
 * `received` list. receiveFor, waitFor and query all work on that list, and query empties it
 * first, so a test must look at earlier messages before it asks again.
 */
#include "OscClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <lo/lo_lowlevel.h>

namespace testsupport {

namespace {

// The target's address, or loopback of the client's family.
sockaddr_storage addressTo(int family, const std::string& target, int port, socklen_t* size) {
    sockaddr_storage to{};
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        // Loopback is already filled in, so an empty target needs no case of its own.
        if (!target.empty()) inet_pton(AF_INET6, target.c_str(), &v6.sin6_addr);
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        *size = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(to);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!target.empty()) inet_pton(AF_INET, target.c_str(), &v4.sin_addr);
        v4.sin_port = htons(static_cast<uint16_t>(port));
        *size = sizeof v4;
    }
    return to;
}

} // namespace

OscClient::OscClient() : OscClient("0.0.0.0") {}

// A colon in `local` marks it as IPv6, and that family also decides how the target is read later.
// The port stays 0 in the zeroed address, so the kernel picks a free one.
OscClient::OscClient(const std::string& local, const std::string& target) : target_(target) {
    sockaddr_storage bound{};
    socklen_t size = 0;
    if (local.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(bound);
        v6.sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, local.c_str(), &v6.sin6_addr) != 1) throw std::runtime_error("bad address " + local);
        size = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(bound);
        v4.sin_family = AF_INET;
        if (inet_pton(AF_INET, local.c_str(), &v4.sin_addr) != 1) throw std::runtime_error("bad address " + local);
        size = sizeof v4;
    }
    // Both address types keep the family where sockaddr_storage has ss_family, so this reads what
    // either branch wrote.
    family_ = bound.ss_family;
    // Close-on-exec keeps the socket out of programs the tests start, which would otherwise hold
    // the port open after this client is gone.
    socket_ = ::socket(family_, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&bound), size) != 0)
        throw std::runtime_error("cannot bind a UDP port on " + local);
    // Room for a flood's answers.
    const int buffer = 4 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // getsockname takes the room available and gives back the length used, so the size is set to
    // the whole storage again.
    size = sizeof bound;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(family_ == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                      : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

OscClient::~OscClient() {
    if (socket_ >= 0) ::close(socket_);
}

// Takes over the message: it is freed here, and the caller must not use it afterwards.
void OscClient::sendMessage(int port, const std::string& address, lo_message message) {
    // The length counts the padding to 4 bytes. An int for "/kelvane/distance" takes 20 bytes for
    // the 17 characters and their terminator, 4 for ",i" and 4 for the value: 28.
    size_t size = lo_message_length(message, address.c_str());
    std::vector<char> bytes(size);
    lo_message_serialise(message, address.c_str(), bytes.data(), &size);
    lo_message_free(message);
    sendRaw(port, bytes.data(), size);
}

void OscClient::sendInt(int port, const std::string& address, int v) {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, v);
    sendMessage(port, address, m);
}
void OscClient::sendInt64(int port, const std::string& address, int64_t v) {
    lo_message m = lo_message_new();
    lo_message_add_int64(m, v);
    sendMessage(port, address, m);
}
void OscClient::sendFloat(int port, const std::string& address, float v) {
    lo_message m = lo_message_new();
    lo_message_add_float(m, v);
    sendMessage(port, address, m);
}
void OscClient::sendDouble(int port, const std::string& address, double v) {
    lo_message m = lo_message_new();
    lo_message_add_double(m, v);
    sendMessage(port, address, m);
}
void OscClient::sendString(int port, const std::string& address, const std::string& v) {
    lo_message m = lo_message_new();
    lo_message_add_string(m, v.c_str());
    sendMessage(port, address, m);
}
void OscClient::sendInts(int port, const std::string& address, int a, int b) {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, a);
    lo_message_add_int32(m, b);
    sendMessage(port, address, m);
}
// A message without arguments is the query form.
void OscClient::sendQuery(int port, const std::string& address) { sendMessage(port, address, lo_message_new()); }

void OscClient::sendQueries(int port, const std::vector<std::string>& addresses) {
    lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
    std::vector<lo_message> messages;
    for (const std::string& address : addresses) {
        messages.push_back(lo_message_new());
        lo_bundle_add_message(bundle, address.c_str(), messages.back());
    }
    // The 16-byte header plus, for each message, a 4-byte size and the message. 200 queries for
    // "/kelvane/input-mode" make 16 + 200 * (4 + 24) = 5616 bytes, which still fits one datagram.
    size_t size = lo_bundle_length(bundle);
    std::vector<char> bytes(size);
    lo_bundle_serialise(bundle, bytes.data(), &size);
    lo_bundle_free(bundle);
    // lo_bundle_free does not free the messages put in the bundle, so they were kept in a list and
    // are freed here, after serialising.
    for (lo_message m : messages) lo_message_free(m);
    sendRaw(port, bytes.data(), size);
}

// The bytes go out unchecked, so a test can send broken packets too. They leave from the bound
// socket, which makes port_ the address that answers go to.
void OscClient::sendRaw(int port, const void* bytes, size_t size) {
    socklen_t toSize = 0;
    const sockaddr_storage to = addressTo(family_, target_, port, &toSize);
    ::sendto(socket_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), toSize);
}

// True means that a datagram was read, even one that holds no message; callers that empty the
// socket would otherwise stop at the first such packet. A timeout of 0 only looks.
bool OscClient::receiveOne(std::chrono::milliseconds timeout) {
    pollfd fd{socket_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
    // More than the largest UDP payload, so no datagram is cut off.
    std::vector<char> bytes(65536);
    // poll may report a datagram that the kernel then drops, and a blocking read would hang on it.
    const ssize_t n = ::recv(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (n <= 0) return false;
    int result = 0;
    const char* path = lo_get_path(bytes.data(), n);
    lo_message message = path ? lo_message_deserialise(bytes.data(), static_cast<size_t>(n), &result) : nullptr;
    if (!message) return true; // not a message: read, but nothing to keep
    OscReceived received;
    received.address = path;
    received.types = lo_message_get_types(message);
    // The type string comes without its leading comma, so types[i] belongs to argv[i].
    lo_arg** argv = lo_message_get_argv(message);
    // The arguments sit in the packet at 4-byte alignment: copied out, not read through the union.
    for (size_t i = 0; i < received.types.size(); ++i) {
        // Numbers and texts are counted apart: "sif" gives texts[0], numbers[0] and numbers[1].
        // Other types show up only in `types`.
        if (received.types[i] == 'i') {
            int32_t v;
            std::memcpy(&v, argv[i], sizeof v);
            received.numbers.push_back(v);
        }
        if (received.types[i] == 'f') {
            float v;
            std::memcpy(&v, argv[i], sizeof v);
            received.numbers.push_back(v);
        }
        if (received.types[i] == 's') received.texts.push_back(reinterpret_cast<const char*>(argv[i]));
    }
    lo_message_free(message);
    // The local variable hides the member of the same name, hence this->.
    this->received.push_back(received);
    return true;
}

// The quiet time starts anew with each datagram, so a steady stream ends only at stopAt. Messages
// already in the list count towards it.
void OscClient::receiveFor(std::chrono::milliseconds quiet, size_t stopAt) {
    while (received.size() < stopAt && receiveOne(quiet)) {
    }
}

std::optional<OscReceived> OscClient::waitFor(const std::string& address,
                                              std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The list is searched before the clock is read, so a message already there is found even
        // with a timeout of 0. It stays in the list, and a second call returns the same one.
        for (const OscReceived& message : received)
            if (message.address == address) return message;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        receiveOne(std::chrono::milliseconds(50));
    }
}

std::optional<OscReceived> OscClient::query(int port, const std::string& address,
                                            std::chrono::milliseconds timeout) {
    received.clear();
    // An answer still in the socket from an earlier query (asked twice, or given up on under
    // load) is an older state's: only what is asked from now on answers this one.
    while (receiveOne(std::chrono::milliseconds(0))) {
    }
    // Only this address is removed; other messages that the loop above picked up stay for the
    // caller.
    received.erase(std::remove_if(received.begin(), received.end(),
                                  [&](const OscReceived& message) { return message.address == address; }),
                   received.end());
    // UDP may drop: ask again now and then until the answer comes.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // Each try waits half a second, so the default 10 seconds allow about 20. Answers to the
        // surplus queries may come later, and the next call clears them out.
        sendQuery(port, address);
        if (auto answer = waitFor(address, std::chrono::milliseconds(500))) return answer;
    }
    return std::nullopt;
}

double OscClient::number(int port, const std::string& address, std::chrono::milliseconds timeout) {
    const auto answer = query(port, address, timeout);
    return answer && answer->numbers.size() == 1 ? answer->numbers[0] : std::nan("");
}

void OscClient::addRoute(int port, const std::string& source, const std::string& target, float depth,
                         std::optional<float> offset) {
    lo_message m = lo_message_new();
    lo_message_add_string(m, source.c_str());
    lo_message_add_string(m, target.c_str());
    lo_message_add_float(m, depth);
    // Without an offset the message has three arguments, not a fourth of 0, so the receiver can
    // tell the two cases apart.
    if (offset) lo_message_add_float(m, *offset);
    sendMessage(port, "/kelvane/route/add", m);
}

} // namespace testsupport
