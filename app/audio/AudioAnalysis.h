#pragma once
// The analysis of mono sound, one hop of samples at a time (aubio: onsets, beat tracking, a
// phase vocoder and a triangle filter bank). The same samples give the same values: nothing
// here reads a clock.
#include <array>
#include <deque>
#include <memory>

#include "AudioValues.h"

namespace audio {

class AudioAnalysis {
  public:
    static constexpr int rate = 44100;
    static constexpr int hopSize = 512;
    static constexpr int windowSize = 1024;

    AudioAnalysis();
    ~AudioAnalysis();
    AudioAnalysis(const AudioAnalysis&) = delete;
    AudioAnalysis& operator=(const AudioAnalysis&) = delete;

    // One hop (hopSize samples) more.
    void process(const float* hop);
    const AudioValues& values() const { return values_; }
    // Everything back to silence, as at the start.
    void reset();
    // Onsets and beats found since the start (for tests and the panel).
    long onsets() const { return onsets_; }
    long beats() const { return beats_; }

  private:
    void create();
    void destroy();
    void measureBeat(double onsetSeconds);
    void updateTempo(double beatSeconds);

    // aubio's objects (its types are anonymous structures, declared in its header alone).
    struct Aubio;
    std::unique_ptr<Aubio> aubio_;
    // Each band's energy for a full-scale sine at its centre: the band's 0 dB.
    std::array<double, bandCount> fullScale_{};
    std::deque<double> beatTimes_;
    std::deque<double> onsetTimes_;
    std::deque<double> beatIntervals_;
    long hops_ = 0;
    long onsets_ = 0;
    long beats_ = 0;
    AudioValues values_{};
};

} // namespace audio
