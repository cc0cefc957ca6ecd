#include "OscControl.h"

namespace control {

namespace {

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

ControlArg argOf(const ofxOscArg& arg) {
    switch (arg.type) {
    case 'i': return ControlArg::integer(static_cast<long long>(arg.number));
    case 'f': return ControlArg::real(arg.number);
    // A toggle on a touch surface: true and false are 1 and 0.
    case 'T':
    case 'F': return ControlArg::integer(static_cast<long long>(arg.number));
    case 's': return ControlArg::string(arg.text);
    default: return ControlArg{};
    }
}

} // namespace

bool OscControl::setup(int port, const std::string& feedback, CommandQueue* queue,
                       std::string* error) {
    if (!feedback.empty()) {
        const size_t colon = feedback.rfind(':');
        feedback_ = std::make_unique<ofxOscSender>();
        std::string problem;
        if (!feedback_->setup(feedback.substr(0, colon), std::stoi(feedback.substr(colon + 1)),
                              &problem)) {
            *error = "--osc-feedback \"" + feedback + "\": " + problem;
            feedback_.reset();
            return false;
        }
    }
    if (port == 0) return true;
    receiver_ = std::make_unique<ofxOscReceiver>();
    auto onMessage = [this, queue](ofxOscMessage& message) {
        Command command;
        command.address = std::move(message.address);
        for (const ofxOscArg& arg : message.args) command.args.push_back(argOf(arg));
        command.replyTo = std::move(message.sender);
        if (!queue->push(std::move(command))) dropped_.fetch_add(1);
    };
    auto onProblem = [this](const char*) { badPackets_.fetch_add(1); };
    std::string problem;
    if (!receiver_->setup(port, onMessage, onProblem, &problem)) {
        *error = "--osc " + std::to_string(port) + ": " + problem;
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
    if (feedback_) feedback_->send(messageOf(address, value));
}

} // namespace control
