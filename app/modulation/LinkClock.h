#pragma once
// --link: the instrument's tempo in a Link session. Between frames the session's latest tempo
// and beat (read on the session's own thread) set the tempo while it follows Link; a tempo
// changed here (a tap, OSC, the panel, MIDI learn) goes to the session instead, and the
// session's answer is awaited before it is followed again.
#include <chrono>
#include <cstddef>

#include "Tempo.h"
#include "ofLinkSession.h"

namespace modulation {

class LinkClock {
  public:
    // Joins with the tempo as it is; the tempo may follow Link from then on.
    void join(Tempo& tempo);
    bool joined() const { return session_.joined(); }
    void leave() { session_.leave(); }

    // Between frames, before the commands: the exchange with the session (no allocation,
    // no waiting; one line when the number of peers changes).
    void exchange(Tempo& tempo);

  private:
    ofLinkSession session_;
    ofLinkSession::State state_;
    double lastSet_ = 0;  // the tempo the session gave the instrument last
    double pending_ = 0;  // a tempo sent to the session, not yet heard back
    std::chrono::steady_clock::time_point sentAt_;
    size_t peers_ = 0;
};

} // namespace modulation
