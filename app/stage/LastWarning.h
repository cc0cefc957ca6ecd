#pragma once
// The latest warning or error the log saw, from any thread (GStreamer's, the OSC and MIDI
// threads', the main one), kept in a fixed slot behind a lock: writing it copies at most a
// line's bytes and allocates nothing, reading it once a frame copies them back out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "ofLog.h"

namespace stage {

class LastWarning {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t capacity = 160; // bytes of text kept, the end cut off

    LastWarning() = default;
    ~LastWarning();
    LastWarning(const LastWarning&) = delete;
    LastWarning& operator=(const LastWarning&) = delete;

    // Watches the log from now on, until stop().
    void start();
    void stop();

    // From the log, on any thread.
    void post(ofLogLevel level, const char* line, size_t length);

    struct Message {
        char text[capacity + 1] = {};
        ofLogLevel level = OF_LOG_NOTICE;
        Clock::time_point at{};
        uint64_t serial = 0; // 0: none yet
    };
    // The latest one into *out (no allocation).
    void read(Message* out) const;

  private:
    static void onLine(ofLogLevel level, const std::string& line, void* user);

    mutable std::mutex mutex_;
    Message latest_;
    bool watching_ = false;
};

} // namespace stage
