/*
 * Carries out one modulation step per frame in a fixed order: tempo, LFOs, triggers, then the
 * table of source values that routes read. The LFOs need the tempo's new beat, and the table is
 * filled last so that it holds this step's values.
 */
#include "Modulation.h"

namespace modulation {

namespace {
// Each LFO's random shapes get their own sequence.
std::array<Lfo, lfoCount> seededLfos() {
    std::array<Lfo, lfoCount> lfos;
    for (size_t i = 0; i < lfoCount; ++i) lfos[i] = Lfo(i + 1);
    return lfos;
}
} // namespace

Modulation::Modulation() : lfos(seededLfos()) { readSources(); }

void Modulation::advance(double seconds) {
    // The first call, or a time that runs backwards, gives a step of 0.
    const double step = started_ && seconds > now_ ? seconds - now_ : 0;
    started_ = true;
    now_ = seconds;
    if (tempo.source() == TempoSource::audio)
        tempo.hear(audio_[audio::TEMPO], audioBeats_ > audioBeatsSeen_);
    tempo.advance(step);
    if (tempo.takeRestart())
        for (Lfo& lfo : lfos) lfo.restart();
    for (Lfo& lfo : lfos) lfo.advance(step, tempo.bpm(), tempo.beat(), tempo.beatCrossed());
    triggers.advance(audioOnsets_ > onsetsSeen_, tempo.beatCrossed(), audioBeats_ > audioBeatsSeen_);
    onsetsSeen_ = audioOnsets_;
    audioBeatsSeen_ = audioBeats_;
    readSources();
}

void Modulation::readSources() {
    for (size_t i = 0; i < lfoCount; ++i) sources_[i] = lfos[i].value();
    sources_[beatSource] = tempo.phase();
    for (size_t i = 0; i < audio_.size(); ++i) sources_[audioSourceFirst + i] = audio_[i];
}

} // namespace modulation
