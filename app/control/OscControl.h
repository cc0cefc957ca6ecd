#pragma once
// OSC for live control: messages from the UDP port become commands on the queue; answers go
// back to their sender from that port; every change goes to the feedback address. Only
// senders on the allow list reach the queue; the rest are dropped unread and named once.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Command.h"
#include "ofNetSenderGate.h"
#include "ofxOsc.h"

namespace control {

struct OscSettings {
    std::string host;     // listen there; empty: every interface
    int port = 0;         // 0: do not listen
    std::string allow;    // NET[,NET...] besides this computer
    std::string feedback; // HOST:PORT that hears every change; empty: nowhere
};

class OscControl {
  public:
    // The answers one datagram may get, however many queries it holds: a forged sender's
    // packet makes at most this many datagrams towards the victim.
    static constexpr int answersPerPacket = 8;

    // The command a message asks for, its numbers as sent (no conversion that could overflow).
    static Command commandOf(ofxOscMessage& message);

    // Messages go to `queue`. False after one line in *error.
    bool setup(const OscSettings& settings, CommandQueue* queue, std::string* error);
    void close();

    void answer(const std::string& to, const std::string& address, const ControlArg& value);
    bool hasFeedback() const { return feedback_ != nullptr; }
    void sendFeedback(const std::string& address, const ControlArg& value);

    // Datagrams that were no OSC, and messages dropped because the queue was full, since the
    // last call (the receiver counts, the main thread reports).
    int takeBadPackets() { return badPackets_.exchange(0); }
    int takeDropped() { return dropped_.exchange(0); }
    // Senders refused since the last call, each named once; whether more were refused than
    // are named.
    void takeRefused(std::vector<std::string>* hosts, bool* beyondNamed);
    // The first feedback that could not be sent, once for the run: empty otherwise.
    std::string takeFeedbackFailure();

  private:
    std::unique_ptr<ofNetSenderGate> gate_;
    std::unique_ptr<ofxOscReceiver> receiver_;
    std::unique_ptr<ofxOscSender> feedback_;
    std::atomic<int> badPackets_{0};
    std::atomic<int> dropped_{0};
    // The receiver thread's count of answerable messages in the datagram it reads.
    uint64_t packet_ = 0;
    int answerable_ = 0;
    std::string feedbackFailure_;
    bool feedbackFailed_ = false;
};

} // namespace control
