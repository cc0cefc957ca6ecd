/*
 * Carries OSC both ways between the network and the command queue. An incoming datagram passes the
 * sender gate, then each message becomes a Command and is pushed; a push that fails is only
 * counted. Outgoing values are packed as messages with one argument, sent either through the
 * receiver's port to one asker or through the separate feedback sender. Each direction works
 * without the other, so the methods test which objects exist.
 */
#include "OscControl.h"

#include <utility>

#include "ofNetAddress.h"

namespace control {

namespace {

// Apart from text, a ControlArg type is cast straight to the OSC type tag, so those enum values
// have to stay equal to the tag characters.
ofxOscMessage messageOf(const std::string& address, const ControlArg& value) {
    ofxOscMessage message;
    message.address = address;
    ofxOscArg arg;
    arg.type = value.type == ControlArg::TEXT ? 's' : static_cast<char>(value.type);
    arg.number = value.number;
    arg.text = value.text;
    message.args.push_back(arg);
    return message;
}

// The number as sent, with no conversion that could overflow: whatever its size, an integer
// is clamped by the control it sets, or refused where a position or slot is asked for.
ControlArg argOf(const ofxOscArg& arg) {
    switch (arg.type) {
    case 'i': return {ControlArg::INT, arg.number, {}};
    case 'f': return ControlArg::real(arg.number);
    // A toggle on a touch surface: true and false are 1 and 0.
    case 'T': return ControlArg::integer(1);
    case 'F': return ControlArg::integer(0);
    case 's': return ControlArg::string(arg.text);
    // An argument of another type still takes its place in the list, so the later ones keep their
    // positions and the message does not count as a query.
    default: return ControlArg{};
    }
}

} // namespace

Command OscControl::commandOf(ofxOscMessage& message) {
    Command command;
    // The address is moved out of the message, which is why the message is taken by non-const
    // reference. The sender and packet number stay in it for the caller.
    command.address = std::move(message.address);
    for (const ofxOscArg& arg : message.args) command.args.push_back(argOf(arg));
    return command;
}

bool OscControl::setup(const OscSettings& settings, CommandQueue* queue, std::string* error) {
    if (!settings.feedback.empty()) {
        ofHostPort destination;
        feedback_ = std::make_unique<ofxOscSender>();
        std::string problem;
        if (!ofParseHostPort(settings.feedback, ofHostRule::REQUIRED, &destination) ||
            !feedback_->setup(destination.host, destination.port, &problem)) {
            *error = "--osc-feedback \"" + settings.feedback + "\": " + problem;
            feedback_.reset();
            return false;
        }
    }
    // Feedback is set up before this return, so it works without a listening port.
    if (settings.port == 0) return true;
    ofNetAllowList allowed;
    // This computer is admitted first, whatever the settings add.
    allowed.addThisComputer();
    std::string problem;
    if (!settings.allow.empty() && !allowed.add(settings.allow, &problem)) {
        *error = "--osc-allow \"" + settings.allow + "\": " + problem;
        return false;
    }
    // The gate has to exist before the receiver is set up, because the admit callback uses it
    // without a null test.
    gate_ = std::make_unique<ofNetSenderGate>(std::move(allowed));
    receiver_ = std::make_unique<ofxOscReceiver>();
    // The callback keeps the plain queue pointer, so the queue has to outlive the receiver.
    auto onMessage = [this, queue](ofxOscMessage& message) {
        Command command = commandOf(message);
        // Only a message without arguments is answered; past the bound it runs unanswered.
        if (message.packet != packet_) {
            packet_ = message.packet;
            answerable_ = 0;
        }
        // Messages with arguments do not use up the bound, as the test stops before the increment.
        // Of ten queries in one datagram, the first eight get a replyTo and the last two run
        // without one.
        if (command.args.empty() && answerable_++ < answersPerPacket) command.replyTo = std::move(message.sender);
        if (!queue->push(std::move(command))) dropped_.fetch_add(1);
    };
    auto onProblem = [this](const char*) { badPackets_.fetch_add(1); };
    auto admit = [this](const sockaddr* sender) { return gate_->admit(sender); };
    if (!receiver_->setup(settings.host, settings.port, onMessage, onProblem, &problem, admit)) {
        const std::string given =
            settings.host.empty() ? std::to_string(settings.port)
                                  : (settings.host.find(':') != std::string::npos ? "[" + settings.host + "]"
                                                                                  : settings.host) +
                                        ":" + std::to_string(settings.port);
        *error = "--osc " + given + ": " + problem;
        receiver_.reset();
        return false;
    }
    return true;
}

void OscControl::close() {
    if (receiver_) receiver_->close();
}

void OscControl::answer(const std::string& to, const std::string& address, const ControlArg& value) {
    if (receiver_) receiver_->sendTo(to, messageOf(address, value));
}

void OscControl::sendFeedback(const std::string& address, const ControlArg& value) {
    std::string why;
    // Sending goes on after a failure, but only the first reason is kept.
    if (feedback_ && !feedback_->send(messageOf(address, value), &why) && !feedbackFailed_) {
        feedbackFailed_ = true;
        feedbackFailure_ = why;
    }
}

void OscControl::takeRefused(std::vector<std::string>* hosts, bool* beyondNamed) {
    if (gate_) {
        gate_->takeRefused(hosts, beyondNamed);
    } else {
        // Without a listening port there is no gate, yet the caller's outputs are still reset.
        hosts->clear();
        *beyondNamed = false;
    }
}

// The text is emptied but feedbackFailed_ stays set, so no later failure is reported.
std::string OscControl::takeFeedbackFailure() { return std::exchange(feedbackFailure_, {}); }

} // namespace control
