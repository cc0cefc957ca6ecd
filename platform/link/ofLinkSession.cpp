/*
 * A background thread does the exchange with Link: each round it commits a requested tempo, reads
 * tempo and beat, and publishes them as one State under the mutex. join() creates the Link object
 * before starting that thread, and leave() waits for the thread to end before destroying it, so
 * run() can hold a plain reference.
 */
#include "ofLinkSession.h"

#include <ableton/Link.hpp>

#include <cmath>

namespace {
// How often the thread reads the session: well under a frame.
constexpr auto pollPeriod = std::chrono::milliseconds(2);
} // namespace

struct ofLinkSession::Link {
    explicit Link(double bpm) : link(bpm) {}
    ableton::Link link;
};

ofLinkSession::ofLinkSession() = default;

ofLinkSession::~ofLinkSession() { leave(); }

void ofLinkSession::join(double bpm) {
    if (joined()) return;
    link_ = std::make_unique<Link>(bpm);
    link_->link.enable(true);
    quit_ = false;
    thread_ = std::thread([this] { run(); });
}

void ofLinkSession::leave() {
    if (!joined()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the thread cannot miss it between testing quit_ and going to
        // sleep.
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    link_->link.enable(false);
    link_.reset();
}

void ofLinkSession::requestTempo(double bpm) {
    requested_.store(bpm, std::memory_order_relaxed);
    wake_.notify_all();
}

bool ofLinkSession::latest(State* state) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_) return false;
    *state = state_;
    return true;
}

void ofLinkSession::run() {
    ableton::Link& link = link_->link;
    double lastBpm = 0;
    long changes = 0;
    for (;;) {
        // Takes the request and clears it in one step, so it is committed once; of several made
        // between two rounds, the last one counts.
        const double requested = requested_.exchange(0, std::memory_order_relaxed);
        if (requested > 0) {
            auto session = link.captureAppSessionState();
            session.setTempo(requested, link.clock().micros());
            link.commitAppSessionState(session);
        }
        const auto session = link.captureAppSessionState();
        const auto now = std::chrono::steady_clock::now();
        const double bpm = session.tempo();
        const double beat = session.beatAtTime(link.clock().micros(), quantum);
        if (bpm != lastBpm) ++changes;
        lastBpm = bpm;
        const size_t peers = link.numPeers();
        std::unique_lock<std::mutex> lock(mutex_);
        state_ = {bpm, beat, now, peers, changes};
        read_ = true;
        // The wait releases the mutex, which lets latest() read during the pause.
        if (wake_.wait_for(lock, pollPeriod, [this] { return quit_; })) return;
    }
}
