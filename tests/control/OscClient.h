#pragma once
// A real OSC client for tests: sends from its own UDP port (so answers come back to it) and
// collects what arrives there; messages are made and read with liblo. It may send from a
// chosen loopback address ("127.0.0.2", "::1"), as another computer on the network would.
#include <lo/lo.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FreePort.h"

namespace testsupport {

struct OscReceived {
    std::string address;
    std::string types;
    std::vector<double> numbers; // i and f arguments, in order
    std::vector<std::string> texts;
};

class OscClient {
  public:
    // From an IPv4 port of its own, to 127.0.0.1.
    OscClient();
    // From a port on `local` (an IPv4 or IPv6 address of this computer) to `target` (an
    // address of the same family; empty: 127.0.0.1, or ::1 from an IPv6 address).
    explicit OscClient(const std::string& local, const std::string& target = "");
    ~OscClient();
    OscClient(const OscClient&) = delete;
    OscClient& operator=(const OscClient&) = delete;

    int port() const { return port_; }
    // Sends to the target's port from this client's port.
    void sendInt(int port, const std::string& address, int v);
    void sendInt64(int port, const std::string& address, int64_t v);
    void sendFloat(int port, const std::string& address, float v);
    void sendDouble(int port, const std::string& address, double v);
    void sendString(int port, const std::string& address, const std::string& v);
    void sendInts(int port, const std::string& address, int a, int b);
    void sendQuery(int port, const std::string& address);
    // Sends a message built with liblo's lo_message_add_* calls, and frees it.
    void sendMessage(int port, const std::string& address, lo_message message);
    // A bundle of queries, one per address, in one datagram.
    void sendQueries(int port, const std::vector<std::string>& addresses);
    void sendRaw(int port, const void* bytes, size_t size);

    // Reads what arrived until the timeout passes with nothing new (or `stopAt` messages).
    void receiveFor(std::chrono::milliseconds quiet, size_t stopAt = SIZE_MAX);
    // The first message for the address received since the last clear, waiting for it.
    std::optional<OscReceived> waitFor(const std::string& address,
                                       std::chrono::milliseconds timeout);
    // Sends the query and waits for its answer.
    std::optional<OscReceived> query(int port, const std::string& address,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The one number a query answers; NaN when no answer came or it is not one number.
    double number(int port, const std::string& address,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Routes a modulation source to a control's address with a depth, and an offset when
    // given (/kelvane/route/add).
    void addRoute(int port, const std::string& source, const std::string& target, float depth,
                  std::optional<float> offset = std::nullopt);
    std::vector<OscReceived> received;

  private:
    // One datagram, waiting up to `timeout`; false when none came.
    bool receiveOne(std::chrono::milliseconds timeout);

    int socket_ = -1;
    int family_ = 0;
    std::string target_;
    int port_ = 0;
};

} // namespace testsupport
