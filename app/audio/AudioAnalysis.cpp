#include "AudioAnalysis.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

constexpr double hopSeconds = double(AudioAnalysis::hopSize) / AudioAnalysis::rate;
// Level and bands follow a rise within a few milliseconds and fall over a quarter second, so
// a hit reads at once and the picture does not flicker between hits.
constexpr double attackSeconds = 0.005;
constexpr double releaseSeconds = 0.25;
// Onset and beat pulses: 1 at the event, falling to a third in 0.1 s.
constexpr double pulseSeconds = 0.1;
// The bands' range in decibels below full scale that maps to 0 ... 1.
constexpr double bandFloorDb = 60;
// Band edges: log-spaced from 40 Hz to 16 kHz.
constexpr double lowestHz = 40;
constexpr double highestHz = 16000;
// Beats whose intervals give the tempo.
constexpr size_t tempoBeats = 8;
// Onsets looked back over for one a beat earlier (a beat holds at most a few).
constexpr size_t maxOnsetTimes = 16;

double follow(double current, double target) {
    static const double attack = 1 - std::exp(-hopSeconds / attackSeconds);
    static const double release = 1 - std::exp(-hopSeconds / releaseSeconds);
    return current + (target - current) * (target > current ? attack : release);
}

double bandEdgeHz(size_t i) { return lowestHz * std::pow(highestHz / lowestHz, double(i) / (bandCount + 1)); }

} // namespace

struct AudioAnalysis::Aubio {
    aubio_onset_t* onset = nullptr;
    aubio_tempo_t* tempo = nullptr;
    aubio_pvoc_t* pvoc = nullptr;
    aubio_filterbank_t* bank = nullptr;
    fvec_t* hop = nullptr;
    fvec_t* detected = nullptr;
    fvec_t* beat = nullptr;
    cvec_t* spectrum = nullptr;
    fvec_t* energies = nullptr;
};

AudioAnalysis::AudioAnalysis() : aubio_(std::make_unique<Aubio>()) { create(); }
AudioAnalysis::~AudioAnalysis() { destroy(); }

void AudioAnalysis::create() {
    Aubio& a = *aubio_;
    a.onset = new_aubio_onset("default", windowSize, hopSize, rate);
    a.tempo = new_aubio_tempo("default", windowSize, hopSize, rate);
    a.pvoc = new_aubio_pvoc(windowSize, hopSize);
    a.bank = new_aubio_filterbank(bandCount, windowSize);
    a.hop = new_fvec(hopSize);
    a.detected = new_fvec(1);
    a.beat = new_fvec(1);
    a.spectrum = new_cvec(windowSize);
    a.energies = new_fvec(bandCount);
    fvec_t* edges = new_fvec(bandCount + 2);
    for (size_t i = 0; i < bandCount + 2; ++i) edges->data[i] = smpl_t(bandEdgeHz(i));
    aubio_filterbank_set_triangle_bands(a.bank, edges, rate);
    del_fvec(edges);

    // Calibrate each band with a full-scale sine at its centre through a vocoder of its own.
    aubio_pvoc_t* pvoc = new_aubio_pvoc(windowSize, hopSize);
    for (size_t b = 0; b < bandCount; ++b) {
        const double hz = bandEdgeHz(b + 1);
        for (int h = 0; h < windowSize / hopSize + 1; ++h) {
            for (int i = 0; i < hopSize; ++i)
                a.hop->data[i] = smpl_t(std::sin(2 * M_PI * hz * double(h * hopSize + i) / rate));
            aubio_pvoc_do(pvoc, a.hop, a.spectrum);
        }
        aubio_filterbank_do(a.bank, a.spectrum, a.energies);
        fullScale_[b] = std::max(double(a.energies->data[b]), 1e-12);
    }
    del_aubio_pvoc(pvoc);
    fvec_zeros(a.hop);
}

void AudioAnalysis::destroy() {
    Aubio& a = *aubio_;
    del_aubio_onset(a.onset);
    del_aubio_tempo(a.tempo);
    del_aubio_pvoc(a.pvoc);
    del_aubio_filterbank(a.bank);
    del_fvec(a.hop);
    del_fvec(a.detected);
    del_fvec(a.beat);
    del_cvec(a.spectrum);
    del_fvec(a.energies);
}

void AudioAnalysis::reset() {
    destroy();
    create();
    beatTimes_.clear();
    onsetTimes_.clear();
    beatIntervals_.clear();
    hops_ = onsets_ = beats_ = 0;
    values_.fill(0);
}

void AudioAnalysis::process(const float* hop) {
    Aubio& a = *aubio_;
    static const double pulseFall = std::exp(-hopSeconds / pulseSeconds);
    double power = 0;
    for (int i = 0; i < hopSize; ++i) {
        a.hop->data[i] = hop[i];
        power += double(hop[i]) * hop[i];
    }
    values_[LEVEL] = follow(values_[LEVEL], std::min(1.0, std::sqrt(power / hopSize)));

    aubio_pvoc_do(a.pvoc, a.hop, a.spectrum);
    aubio_filterbank_do(a.bank, a.spectrum, a.energies);
    for (size_t b = 0; b < bandCount; ++b) {
        const double db = 20 * std::log10(std::max(double(a.energies->data[b]), 1e-12) / fullScale_[b]);
        values_[BAND_FIRST + b] = follow(values_[BAND_FIRST + b], std::clamp((db + bandFloorDb) / bandFloorDb, 0.0, 1.0));
    }

    values_[ONSET] *= pulseFall;
    values_[BEAT] *= pulseFall;
    aubio_onset_do(a.onset, a.hop, a.detected);
    if (a.detected->data[0] != 0) {
        values_[ONSET] = 1;
        ++onsets_;
        measureBeat(aubio_onset_get_last_s(a.onset));
    }
    aubio_tempo_do(a.tempo, a.hop, a.beat);
    if (a.beat->data[0] != 0) {
        values_[BEAT] = 1;
        ++beats_;
        updateTempo(aubio_tempo_get_last_s(a.tempo));
    }
    ++hops_;
}

// Onsets are placed within a fraction of a hop; the tracker's beats and its own figure only to
// a hop, which at 120 BPM is 2 BPM. So the tempo is the mean of the last intervals between
// onsets one tracked beat apart (within a tenth), off-beat onsets between them left out.
void AudioAnalysis::measureBeat(double onsetSeconds) {
    const double trackerBpm = aubio_tempo_get_bpm(aubio_->tempo);
    if (trackerBpm > 0) {
        const double period = 60 / trackerBpm;
        for (auto earlier = onsetTimes_.rbegin(); earlier != onsetTimes_.rend(); ++earlier) {
            const double interval = onsetSeconds - *earlier;
            if (interval > 1.1 * period) break;
            if (std::abs(interval - period) < 0.1 * period) {
                beatIntervals_.push_back(interval);
                if (beatIntervals_.size() > tempoBeats) beatIntervals_.pop_front();
                break;
            }
        }
    }
    onsetTimes_.push_back(onsetSeconds);
    if (onsetTimes_.size() > maxOnsetTimes) onsetTimes_.pop_front();
}

// Without onsets a beat apart (the tracker's figure alone), the mean interval of the last
// beats it placed; intervals far from its figure (a missed or doubled beat) start afresh.
void AudioAnalysis::updateTempo(double beatSeconds) {
    Aubio& a = *aubio_;
    const double trackerBpm = aubio_tempo_get_bpm(a.tempo);
    if (!beatTimes_.empty() && trackerBpm > 0) {
        const double interval = beatSeconds - beatTimes_.back();
        const double expected = 60 / trackerBpm;
        if (std::abs(interval - expected) > 0.15 * expected) beatTimes_.clear();
    }
    beatTimes_.push_back(beatSeconds);
    if (beatTimes_.size() > tempoBeats) beatTimes_.pop_front();
    // The onsets' intervals, while they agree with the tracker.
    if (beatIntervals_.size() >= 4 && trackerBpm > 0) {
        double sum = 0;
        for (double interval : beatIntervals_) sum += interval;
        const double bpm = 60 * double(beatIntervals_.size()) / sum;
        if (std::abs(bpm - trackerBpm) < 0.1 * trackerBpm) {
            values_[TEMPO] = bpm;
            return;
        }
    }
    if (beatTimes_.size() >= 4)
        values_[TEMPO] = 60 * double(beatTimes_.size() - 1) / (beatTimes_.back() - beatTimes_.front());
    else if (trackerBpm > 0)
        values_[TEMPO] = trackerBpm;
}

} // namespace audio
