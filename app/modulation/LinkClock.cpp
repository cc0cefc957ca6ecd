#include "LinkClock.h"

#include <cmath>

#include "ofLog.h"

namespace modulation {

namespace {
// A tempo sent to the session is awaited this long before the session's own counts again.
constexpr auto answerWait = std::chrono::milliseconds(500);
} // namespace

void LinkClock::join(Tempo& tempo) {
    session_.join(tempo.bpm());
    tempo.allowLink(true);
    lastSet_ = tempo.bpm();
    ofLogNotice() << "Link: joined the session at " << tempo.bpm() << " BPM (no peers yet)";
}

void LinkClock::exchange(Tempo& tempo) {
    if (!session_.joined() || !session_.latest(&state_)) return;
    if (state_.peers != peers_) {
        peers_ = state_.peers;
        ofLogNotice() << "Link: " << peers_ << (peers_ == 1 ? " peer" : " peers");
    }
    if (tempo.source() != TempoSource::link) {
        lastSet_ = tempo.bpm();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (tempo.bpm() != lastSet_) {
        // Changed here: the session hears it, and is followed again once it answers.
        pending_ = tempo.bpm();
        sentAt_ = now;
        session_.requestTempo(pending_);
        lastSet_ = tempo.bpm();
        return;
    }
    if (pending_ > 0) {
        if (std::fabs(state_.bpm - pending_) > 1e-3 && now - sentAt_ < answerWait) return;
        pending_ = 0;
    }
    const double seconds = std::chrono::duration<double>(now - state_.at).count();
    tempo.followLink(state_.bpm, state_.beat + seconds * state_.bpm / 60.0);
    lastSet_ = tempo.bpm();
}

} // namespace modulation
