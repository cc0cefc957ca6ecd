#pragma once
// OSC over UDP (liblo's message format, our own socket and thread). The receiver reads on a
// thread of its own and hands each message to a listener there; bundles are unpacked into
// their messages. Knows nothing of what the messages mean.
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ofxOscArg {
    // 'i' int32 / int64 ('h'), 'f' float / double ('d'), 's' string / symbol ('S'),
    // 'T' / 'F' true and false (as 1 and 0 in `number`); '?' any other type.
    char type = '?';
    double number = 0;
    std::string text;
};

struct ofxOscMessage {
    std::string address;
    std::vector<ofxOscArg> args;
    // The sender as "192.0.2.1:9000" or "[2001:db8::1]:9000", for an answer.
    std::string sender;
    // The serial number of the datagram it came in (messages of one bundle share it).
    uint64_t packet = 0;
};

class ofxOscReceiver {
  public:
    ofxOscReceiver() = default;
    ~ofxOscReceiver();
    ofxOscReceiver(const ofxOscReceiver&) = delete;
    ofxOscReceiver& operator=(const ofxOscReceiver&) = delete;

    // Runs on the receiver's thread, once per message.
    using MessageListener = std::function<void(ofxOscMessage&)>;
    // Runs on the receiver's thread for a datagram that is no OSC message or bundle; says why.
    using ProblemListener = std::function<void(const char* why)>;
    // Runs on the receiver's thread before a datagram is read: false drops it unread.
    using SenderCheck = std::function<bool(const sockaddr* sender)>;

    // Listens on the UDP port at `host` (a name or an address of this computer), or with an
    // empty host on every interface, IPv6 and IPv4. False with the reason otherwise.
    bool setup(const std::string& host, int port, MessageListener onMessage, ProblemListener onProblem,
               std::string* error, SenderCheck admit = nullptr);
    void close();

    // Sends from the listening socket, so the answer comes from the port the sender knows.
    // `to` is as in ofxOscMessage::sender. False when it could not be sent.
    bool sendTo(const std::string& to, const ofxOscMessage& message);

  private:
    void receive();

    int socket_ = -1;
    int family_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
    MessageListener onMessage_;
    ProblemListener onProblem_;
    SenderCheck admit_;
};

// Reads one datagram: a message, or a bundle (nested at most 8 deep) whose messages go to
// `onMessage` in order; anything else goes to `onProblem` with why. The data is not kept.
void ofxOscDecode(char* data, size_t size, const std::string& sender, uint64_t packet,
                  const ofxOscReceiver::MessageListener& onMessage,
                  const ofxOscReceiver::ProblemListener& onProblem);

// Sends to one HOST:PORT, resolved once at setup.
class ofxOscSender {
  public:
    ofxOscSender() = default;
    ~ofxOscSender();
    ofxOscSender(const ofxOscSender&) = delete;
    ofxOscSender& operator=(const ofxOscSender&) = delete;

    // False with why when the host is not found, or a datagram could not leave for it (no
    // route, a broadcast address).
    bool setup(const std::string& host, int port, std::string* error);
    // False when it could not be sent; *why then says why (nobody listening is no failure).
    bool send(const ofxOscMessage& message, std::string* why = nullptr);

  private:
    int socket_ = -1;
    std::vector<unsigned char> address_;
};

// The datagram of one message; empty when it cannot be formed.
std::vector<unsigned char> ofxOscSerialise(const ofxOscMessage& message);
