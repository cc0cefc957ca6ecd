/*
 * Keeps a beat count that moves by elapsed time, by MIDI clock ticks or by a beat handed over from
 * Link. hear(), followLink() and the clock ticks set the tempo at once but only note the beat's
 * movement, which advance() then applies: the landing first, then Link's beat, or else ticks or
 * time. tap() and a MIDI start move the beat directly.
 */
#include "Tempo.h"

#include <cmath>

namespace modulation {

namespace {
// Indexed by TempoSource, so the order and number of names must match the enum.
constexpr const char* sourceNames[] = {"free", "audio", "link"};
} // namespace

const char* tempoSourceName(TempoSource source) {
    const auto i = static_cast<size_t>(source);
    return i < static_cast<size_t>(TempoSource::count) ? sourceNames[i] : "";
}

bool tempoSourceOf(const std::string& name, TempoSource* source) {
    for (size_t i = 0; i < static_cast<size_t>(TempoSource::count); ++i)
        if (name == sourceNames[i]) {
            *source = static_cast<TempoSource>(i);
            return true;
        }
    return false;
}

void Tempo::hear(double heardBpm, bool trackedBeat) {
    if (heardBpm > 0) setBpm(heardBpm);
    if (trackedBeat) landPending_ = true;
}

void Tempo::followLink(double bpm, double beat) {
    setBpm(bpm);
    linkBeat_ = beat;
    linkPending_ = true;
}

double Tempo::phase() const { return beat_ - std::floor(beat_); }

// A value that is not finite is refused and the old tempo stays; others are clamped.
bool Tempo::setBpm(double bpm) {
    if (!std::isfinite(bpm)) return false;
    bpm_ = std::fmin(std::fmax(bpm, minBpm), maxBpm);
    return true;
}

void Tempo::advance(double seconds) {
    const double before = beat_;
    // Landed before the step, so a beat the landing reaches counts as crossed.
    if (landPending_) beat_ = std::round(beat_);
    landPending_ = false;
    if (linkPending_) {
        linkPending_ = false;
        // A Link beat less than 0.05 behind is ignored, so small jitter does not run the beat
        // backwards; a bigger step back is followed.
        if (running_ && !(linkBeat_ < beat_ && beat_ - linkBeat_ < 0.05)) beat_ = linkBeat_;
        beatCrossed_ = std::floor(beat_) > std::floor(before);
        return;
    }
    sinceTick_ += seconds;
    if (followingClock()) {
        // The clock's ticks move the beat, a 24th each, while it runs.
        if (running_) beat_ += static_cast<double>(clockTicks_ - ticksApplied_) / MidiClock::ticksPerBeat;
        // Kept up even while stopped, so ticks heard then do not move the beat later. Six ticks
        // while running add 0.25.
        ticksApplied_ = clockTicks_;
    } else if (running_) {
        beat_ += seconds * bpm_ / 60.0;
    }
    beatCrossed_ = std::floor(beat_) > std::floor(before);
}

bool Tempo::tap(double seconds) {
    // A long gap starts a new series, and so does a time that does not increase, which keeps the
    // interval below above zero.
    if (tapCount_ > 0 && (seconds - taps_[tapCount_ - 1] > tapGap || seconds <= taps_[tapCount_ - 1]))
        tapCount_ = 0;
    if (tapCount_ == maxTaps) {
        for (size_t i = 1; i < maxTaps; ++i) taps_[i - 1] = taps_[i];
        --tapCount_;
    }
    taps_[tapCount_++] = seconds;
    if (tapCount_ < 4) return false;
    // Taps at 0, 0.5, 1 and 1.5 seconds give 1.5 / 3 = 0.5, so 120 bpm.
    const double interval = (taps_[tapCount_ - 1] - taps_[0]) / static_cast<double>(tapCount_ - 1);
    setBpm(60.0 / interval);
    beat_ = std::round(beat_); // the tap is on the beat
    return true;
}

void Tempo::midiRealtime(unsigned char byte, double seconds) {
    switch (byte) {
    case 0xF8:
        if (source_ != TempoSource::free) break; // another source sets the tempo
        // A clock that is only now taken up counts from zero, so old ticks cause no jump.
        if (!followingClock()) {
            clockTicks_ = 0;
            ticksApplied_ = 0;
        }
        ++clockTicks_;
        sinceTick_ = 0;
        clock_.tick(seconds);
        {
            double bpm = 0;
            if (clock_.bpm(&bpm)) setBpm(bpm);
        }
        break;
    case 0xFA: // start: from the top
        running_ = true;
        beat_ = 0;
        clockTicks_ = 0;
        ticksApplied_ = 0;
        sinceTick_ = 0;
        restarted_ = true;
        break;
    // Continue and stop leave beat_ alone, so playing resumes where it halted.
    case 0xFB: running_ = true; break;
    case 0xFC: running_ = false; break;
    default: break;
    }
}

// Reading clears the flag, so one start message is reported once.
bool Tempo::takeRestart() {
    const bool restarted = restarted_;
    restarted_ = false;
    return restarted;
}

} // namespace modulation
