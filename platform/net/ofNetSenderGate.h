#pragma once
// The door of a network control: senders on its allow list pass; every other is turned away,
// and named once. The names wait for the main thread to say them; the memory of who was named
// is bounded, so a flood of forged senders costs a fixed amount.
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ofNetAllowList.h"

class ofNetSenderGate {
  public:
    static constexpr size_t namedAtMost = 64;

    explicit ofNetSenderGate(ofNetAllowList allowed) : allowed_(std::move(allowed)) { seen_.reserve(namedAtMost); }

    // Any thread: whether this sender may. A refused sender not seen before is kept to be said.
    bool admit(const sockaddr* sender);

    // Main thread (one load when none): the refused senders not said yet ("192.0.2.7", "fe80::2"), and whether
    // more senders were refused than are named (true once).
    void takeRefused(std::vector<std::string>* hosts, bool* beyondNamed);

  private:
    const ofNetAllowList allowed_;
    std::atomic<bool> pending_{false}; // so the main thread's look costs one load
    std::mutex mutex_;
    std::vector<std::array<unsigned char, 16>> seen_;
    std::vector<std::string> unsaid_;
    bool full_ = false;
    bool fullUnsaid_ = false;
};
