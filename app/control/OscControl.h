#pragma once
// OSC for live control: messages from the UDP port become commands on the queue; answers go
// back to their sender from that port; every change goes to the feedback address.
#include <atomic>
#include <memory>
#include <string>

#include "Command.h"
#include "ofxOsc.h"

namespace control {

class OscControl {
  public:
    // Listens on the port (0: not at all) and sends changes to HOST:PORT (empty: nowhere).
    // Messages go to `queue`. False after one line in *error.
    bool setup(int port, const std::string& feedback, CommandQueue* queue, std::string* error);
    void close();

    void answer(const std::string& to, const std::string& address, const ControlArg& value);
    bool hasFeedback() const { return feedback_ != nullptr; }
    void sendFeedback(const std::string& address, const ControlArg& value);

    // Datagrams that were no OSC, and messages dropped because the queue was full, since the
    // last call (the receiver counts, the main thread reports).
    int takeBadPackets() { return badPackets_.exchange(0); }
    int takeDropped() { return dropped_.exchange(0); }

  private:
    std::unique_ptr<ofxOscReceiver> receiver_;
    std::unique_ptr<ofxOscSender> feedback_;
    std::atomic<int> badPackets_{0};
    std::atomic<int> dropped_{0};
};

} // namespace control
