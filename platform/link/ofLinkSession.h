#pragma once
// A Link session (tempo and beat shared with other programs on the network): joined on a thread
// of its own, which reads the session every few milliseconds and keeps the latest tempo and
// beat; the caller reads those without waiting on the network or on Link's threads, and asks
// for a tempo change, which that thread carries into the session.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

class ofLinkSession {
  public:
    // Beats to a bar: the phase the session aligns on.
    static constexpr double quantum = 4;

    ofLinkSession();
    ~ofLinkSession();
    ofLinkSession(const ofLinkSession&) = delete;
    ofLinkSession& operator=(const ofLinkSession&) = delete;

    // Joins (or starts) the session on the network with this tempo; a session already running
    // keeps its own.
    void join(double bpm);
    void leave();
    bool joined() const { return thread_.joinable(); }

    struct State {
        double bpm = 0;
        double beat = 0;                                 // the session's beat at `at`
        std::chrono::steady_clock::time_point at;        // when it was read
        size_t peers = 0;                                // other programs in the session
        long tempoChanges = 0;                           // tempo changes seen, here or elsewhere
    };
    // The latest reading (a short lock, no allocation); false before the first one.
    bool latest(State* state) const;
    // A tempo for the session: the thread commits it within a few milliseconds.
    void requestTempo(double bpm);

  private:
    void run();

    struct Link;
    std::unique_ptr<Link> link_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool read_ = false;
    State state_;
    std::atomic<double> requested_{0};
};
