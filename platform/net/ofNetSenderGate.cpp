/*
 * Checks senders against a fixed allow list without locking, and under the mutex queues the host
 * text of each newly refused address, whatever its port, until takeRefused collects it.
 */
#include "ofNetSenderGate.h"

#include <algorithm>

#include "ofNetAddress.h"

bool ofNetSenderGate::admit(const sockaddr* sender) {
    if (allowed_.allows(sender)) return true;
    std::array<unsigned char, 16> bytes{};
    if (!ofAddressBytes(sender, bytes.data())) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(seen_.begin(), seen_.end(), bytes) != seen_.end()) return false;
    if (seen_.size() >= namedAtMost) {
        if (!full_) full_ = fullUnsaid_ = true;
        pending_.store(true, std::memory_order_release);
        return false;
    }
    seen_.push_back(bytes);
    unsaid_.push_back(ofDescribeHost(sender));
    pending_.store(true, std::memory_order_release);
    return false;
}

void ofNetSenderGate::takeRefused(std::vector<std::string>* hosts, bool* beyondNamed) {
    hosts->clear();
    *beyondNamed = false;
    if (!pending_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    hosts->swap(unsaid_);
    *beyondNamed = fullUnsaid_;
    fullUnsaid_ = false;
    // Relaxed is enough because admit also sets the flag while holding the mutex; a name queued
    // after this raises it again.
    pending_.store(false, std::memory_order_relaxed);
}
