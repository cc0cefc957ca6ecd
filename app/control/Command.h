#pragma once
// A request from outside the main thread (OSC, MIDI) or from a key: an address and its
// arguments. Receiver threads only push commands; the main thread drains them between frames.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace control {

// One argument as a message carries it.
struct ControlArg {
    enum Type : char { INT = 'i', FLOAT = 'f', TEXT = 's', OTHER = '?' };
    Type type = OTHER;
    double number = 0;
    std::string text;

    static ControlArg integer(long long v) { return {INT, static_cast<double>(v), {}}; }
    static ControlArg real(double v) { return {FLOAT, v, {}}; }
    static ControlArg string(std::string v) { return {TEXT, 0, std::move(v)}; }
};

struct Command {
    std::string address;
    std::vector<ControlArg> args;
    // Where a query's answer goes ("osc.udp://host:port/"); empty: nowhere.
    std::string replyTo;
};

// What went wrong with a command, one kind per log line.
enum class Mistake { none, unknownAddress, wrongType, notFinite, outOfRange, badPacket, flood, count };

// Many producers, one consumer. Draining swaps the pending list out, so an empty queue costs
// one atomic load and no lock. A flood beyond the capacity is dropped, not stored: the main
// thread never has more than that to catch up with.
class CommandQueue {
  public:
    static constexpr size_t capacity = 4096;

    // False (the command dropped) when the queue is full.
    bool push(Command command) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.size() >= capacity) return false;
        pending_.push_back(std::move(command));
        hasPending_.store(true, std::memory_order_release);
        return true;
    }
    // Moves every pending command into *out (cleared first); false when there were none.
    bool drain(std::vector<Command>* out) {
        out->clear();
        if (!hasPending_.load(std::memory_order_acquire)) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        out->swap(pending_);
        hasPending_.store(false, std::memory_order_relaxed);
        return !out->empty();
    }

  private:
    std::mutex mutex_;
    std::vector<Command> pending_;
    std::atomic<bool> hasPending_{false};
};

} // namespace control
