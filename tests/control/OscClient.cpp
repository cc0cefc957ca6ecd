#include "OscClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {

OscClient::OscClient() { server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr); lo_server_add_method(server_, nullptr, nullptr, handler, this); }

OscClient::~OscClient() {
    if (target_) lo_address_free(target_);
    lo_server_free(server_);
}

int OscClient::port() const { return lo_server_get_port(server_); }

lo_address OscClient::to(int port) {
    if (!target_ || targetPort_ != port) {
        if (target_) lo_address_free(target_);
        target_ = lo_address_new("127.0.0.1", std::to_string(port).c_str());
        targetPort_ = port;
    }
    return target_;
}

void OscClient::sendInt(int port, const std::string& address, int v) {
    lo_send_from(to(port), server_, LO_TT_IMMEDIATE, address.c_str(), "i", v);
}
void OscClient::sendFloat(int port, const std::string& address, float v) {
    lo_send_from(to(port), server_, LO_TT_IMMEDIATE, address.c_str(), "f", v);
}
void OscClient::sendString(int port, const std::string& address, const std::string& v) {
    lo_send_from(to(port), server_, LO_TT_IMMEDIATE, address.c_str(), "s", v.c_str());
}
void OscClient::sendInts(int port, const std::string& address, int a, int b) {
    lo_send_from(to(port), server_, LO_TT_IMMEDIATE, address.c_str(), "ii", a, b);
}
void OscClient::sendQuery(int port, const std::string& address) {
    lo_send_from(to(port), server_, LO_TT_IMMEDIATE, address.c_str(), "");
}

void OscClient::sendMessage(int port, const std::string& address, lo_message message) {
    lo_send_message_from(to(port), server_, address.c_str(), message);
    lo_message_free(message);
}

void OscClient::sendRaw(int port, const void* bytes, size_t size) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

int OscClient::handler(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                       void* user) {
    OscReceived message;
    message.address = path;
    message.types = types;
    // The arguments sit in the packet at 4-byte alignment: copied out, not read through the union.
    for (int i = 0; i < argc; ++i) {
        if (types[i] == 'i') {
            int32_t v;
            std::memcpy(&v, argv[i], sizeof v);
            message.numbers.push_back(v);
        }
        if (types[i] == 'f') {
            float v;
            std::memcpy(&v, argv[i], sizeof v);
            message.numbers.push_back(v);
        }
        if (types[i] == 's') message.texts.push_back(reinterpret_cast<const char*>(argv[i]));
    }
    static_cast<OscClient*>(user)->received.push_back(message);
    return 0;
}

void OscClient::receiveFor(std::chrono::milliseconds quiet, size_t stopAt) {
    while (received.size() < stopAt &&
           lo_server_recv_noblock(server_, static_cast<int>(quiet.count())) > 0) {
    }
}

std::optional<OscReceived> OscClient::waitFor(const std::string& address,
                                              std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const OscReceived& message : received)
            if (message.address == address) return message;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        lo_server_recv_noblock(server_, 50);
    }
}

std::optional<OscReceived> OscClient::query(int port, const std::string& address,
                                            std::chrono::milliseconds timeout) {
    received.clear();
    // UDP may drop: ask again now and then until the answer comes.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        sendQuery(port, address);
        if (auto answer = waitFor(address, std::chrono::milliseconds(500))) return answer;
    }
    return std::nullopt;
}

int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace testsupport
