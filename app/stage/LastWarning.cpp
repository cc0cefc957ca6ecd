/*
 * Keeps a copy of the newest line the log's watcher hands over, with its level, time and a running
 * serial. One mutex covers both writing and reading, so a reader gets a whole message, never parts
 * of two.
 */
#include "LastWarning.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace stage {

LastWarning::~LastWarning() { stop(); }

void LastWarning::start() {
    ofSetLogWatcher(&LastWarning::onLine, this);
    watching_ = true;
}

void LastWarning::stop() {
    // The log's watcher is cleared only by an object that set it.
    if (!watching_) return;
    ofSetLogWatcher(nullptr, nullptr);
    watching_ = false;
}

void LastWarning::onLine(ofLogLevel level, const std::string& line, void* user) {
    static_cast<LastWarning*>(user)->post(level, line.data(), line.size());
}

void LastWarning::post(ofLogLevel level, const char* line, size_t length) {
    // A 200-byte line keeps its first 160 bytes; the slot has one more for the terminator.
    const size_t kept = std::min(length, capacity);
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(latest_.text, line, kept);
    latest_.text[kept] = '\0';
    latest_.level = level;
    latest_.at = Clock::now();
    ++latest_.serial;
}

void LastWarning::read(Message* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = latest_;
}

} // namespace stage
