#pragma once
// A real OSC client for tests: sends from its own UDP port (so answers come back to it) and
// collects what arrives there, with liblo.
#include <lo/lo.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct OscReceived {
    std::string address;
    std::string types;
    std::vector<double> numbers; // i and f arguments, in order
    std::vector<std::string> texts;
};

class OscClient {
  public:
    OscClient();
    ~OscClient();
    OscClient(const OscClient&) = delete;
    OscClient& operator=(const OscClient&) = delete;

    int port() const;
    // Sends to 127.0.0.1:port from this client's port. Types as liblo's: "i", "f", "s", "".
    void sendInt(int port, const std::string& address, int v);
    void sendFloat(int port, const std::string& address, float v);
    void sendString(int port, const std::string& address, const std::string& v);
    void sendInts(int port, const std::string& address, int a, int b);
    void sendQuery(int port, const std::string& address);
    // Sends a message built with liblo's lo_message_add_* calls, and frees it.
    void sendMessage(int port, const std::string& address, lo_message message);
    void sendRaw(int port, const void* bytes, size_t size);

    // Reads what arrived until the timeout passes with nothing new (or `stopAt` messages).
    void receiveFor(std::chrono::milliseconds quiet, size_t stopAt = SIZE_MAX);
    // The first message for the address received since the last clear, waiting for it.
    std::optional<OscReceived> waitFor(const std::string& address,
                                       std::chrono::milliseconds timeout);
    // Sends the query and waits for its answer.
    std::optional<OscReceived> query(int port, const std::string& address,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<OscReceived> received;

  private:
    static int handler(const char* path, const char* types, lo_arg** argv, int argc,
                       lo_message, void* user);
    lo_server server_;
    lo_address target_ = nullptr;
    int targetPort_ = 0;
    lo_address to(int port);
};

// A UDP port nobody uses now (the kernel's pick).
int freeUdpPort();

} // namespace testsupport
