#pragma once
// MIDI clock in: 24 ticks a beat. The tempo is the slope of a straight line fitted through the
// latest ticks' arrival times, so the jitter of a period-based transport (JACK hands messages
// over once per period) averages out; ticks held up far beyond that jitter (a stalled machine
// letting a burst through) are left out of a second fit.
#include <array>
#include <cstddef>

namespace modulation {

class MidiClock {
  public:
    static constexpr int ticksPerBeat = 24;

    // One tick, stamped in seconds on any steady clock.
    void tick(double seconds);
    // Forgets the timing (a long pause: the clock was stopped or unplugged).
    void forget() { count_ = 0; }
    // The tempo the ticks give; false until a beat's worth has arrived.
    bool bpm(double* bpm) const;

  private:
    static constexpr size_t window = 96; // four beats: a change is followed within 2 s at 120 BPM
    std::array<double, window> times_{};
    size_t next_ = 0;
    size_t count_ = 0;
    double last_ = 0;
};

} // namespace modulation
