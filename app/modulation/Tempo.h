#pragma once
// The instrument's one tempo and beat position. It runs free at its tempo, follows four or
// more taps, and follows MIDI clock while one arrives (start, stop and continue included).
// Chosen as its source, the sound's heard tempo (or a Link session's) sets it instead.
#include <array>
#include <cstddef>
#include <string>

#include "MidiClock.h"

namespace modulation {

// Who sets the tempo: free (taps, MIDI clock, /kelvane/tempo), the sound's heard tempo, or a
// Link session.
enum class TempoSource { free, audio, link, count };
// "free", "audio", "link".
const char* tempoSourceName(TempoSource source);
bool tempoSourceOf(const std::string& name, TempoSource* source);

class Tempo {
  public:
    static constexpr double minBpm = 20, maxBpm = 300, defaultBpm = 120;

    TempoSource source() const { return source_; }
    // False, changing nothing, for Link without a session (--link).
    bool setSource(TempoSource source) {
        if (source == TempoSource::link && !linkAllowed_) return false;
        source_ = source;
        return true;
    }
    void allowLink(bool allowed) { linkAllowed_ = allowed; }
    // Following Link: the session's tempo, and its beat now, which the next advance takes
    // (a step back of less than a twentieth of a beat, the reading's jitter, is held instead).
    void followLink(double bpm, double beat);
    // Following the sound: its heard tempo (0 while none is found) sets the tempo, and a beat
    // its tracker placed since the last frame lands the beat on the nearest whole beat.
    void hear(double heardBpm, bool trackedBeat);

    // Moves on by `seconds` of the frame clock (a stopped transport stays where it is).
    void advance(double seconds);

    double bpm() const { return bpm_; }
    // Clamped to minBpm..maxBpm; false, changing nothing, for a value that is no finite number.
    bool setBpm(double bpm);
    // Beats since the start; the phase within the beat is its fraction.
    double beat() const { return beat_; }
    double phase() const;
    // Whether the last advance passed a whole beat.
    bool beatCrossed() const { return beatCrossed_; }
    bool running() const { return running_; }
    void setRunning(bool running) { running_ = running; }

    // A tap at `seconds` of the frame clock; from the fourth tap of a run the tempo follows the
    // taps and the beat lands on the tap. True when this tap set the tempo.
    bool tap(double seconds);

    // A MIDI real-time byte (clock 0xF8, start 0xFA, continue 0xFB, stop 0xFC) stamped in seconds
    // on its own steady clock. Start also restarts the beat at 0.
    void midiRealtime(unsigned char byte, double seconds);
    // Whether MIDI clock is driving the beat now.
    bool followingClock() const { return clockTicks_ >= 0 && sinceTick_ < clockTimeout; }
    // Whether the last MIDI start restarted the beat (taken once).
    bool takeRestart();

  private:
    static constexpr double clockTimeout = 0.5; // seconds without a tick: the clock is gone
    static constexpr size_t maxTaps = 8;
    static constexpr double tapGap = 2.0; // seconds: a longer pause starts a new run of taps

    TempoSource source_ = TempoSource::free;
    bool landPending_ = false; // the next advance lands the beat on the nearest whole beat
    bool linkAllowed_ = false;
    bool linkPending_ = false; // the next advance takes linkBeat_
    double linkBeat_ = 0;
    double bpm_ = defaultBpm;
    double beat_ = 0;
    bool beatCrossed_ = false;
    bool running_ = true;
    bool restarted_ = false;

    std::array<double, maxTaps> taps_{};
    size_t tapCount_ = 0;

    MidiClock clock_;
    long clockTicks_ = -1;   // ticks since the last start; -1: no clock yet
    long ticksApplied_ = 0;  // of those, the ones the beat has taken
    double sinceTick_ = 0;   // frame-clock seconds since a tick arrived
};

} // namespace modulation
