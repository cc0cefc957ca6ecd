#pragma once
// OSC over UDP (liblo's message format, our own socket and thread). The receiver reads on a
// thread of its own and hands each message to a listener there; bundles are unpacked into
// their messages. Knows nothing of what the messages mean.
#include <atomic>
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
    // The sender as "IPv4:port", for an answer.
    std::string sender;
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

    // Listens on the UDP port (all IPv4 interfaces). False with the reason otherwise.
    bool setup(int port, MessageListener onMessage, ProblemListener onProblem, std::string* error);
    void close();

    // Sends from the listening socket, so the answer comes from the port the sender knows.
    // `to` is "IPv4:port" (as in ofxOscMessage::sender). False when it could not be sent.
    bool sendTo(const std::string& to, const ofxOscMessage& message);

  private:
    void receive();
    void dispatch(char* data, size_t size, int depth, const std::string& sender);

    int socket_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
    MessageListener onMessage_;
    ProblemListener onProblem_;
};

// Sends to one HOST:PORT, resolved once at setup.
class ofxOscSender {
  public:
    ofxOscSender() = default;
    ~ofxOscSender();
    ofxOscSender(const ofxOscSender&) = delete;
    ofxOscSender& operator=(const ofxOscSender&) = delete;

    bool setup(const std::string& host, int port, std::string* error);
    bool send(const ofxOscMessage& message);

  private:
    int socket_ = -1;
    std::vector<unsigned char> address_;
};

// The datagram of one message; empty when it cannot be formed.
std::vector<unsigned char> ofxOscSerialise(const ofxOscMessage& message);
