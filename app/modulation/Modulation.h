#pragma once
// Everything that moves controls by itself: the tempo, eight LFOs and the routes from them to
// controls. Advanced once a frame by the frame clock, then applied before the frame's work,
// on the main thread.
#include <array>

#include "Lfo.h"
#include "Routes.h"
#include "Sources.h"
#include "Tempo.h"
#include "Triggers.h"
#include "Instrument.h"
#include "ofxGui.h"

namespace modulation {

class Modulation {
  public:
    Modulation();

    // The frame clock's time of the coming frame: moves the tempo and the LFOs on to it.
    void advance(double seconds);
    // Sets the moved controls for the coming frame.
    void apply(const Instrument& app) { routes.apply(app, sources_); }
    // The time advance last took.
    double now() const { return now_; }

    // The sound analysis's values for the coming frame (silence without --audio), and the
    // onsets and beats it found since the start.
    void setAudio(const audio::AudioValues& values, long onsets, long beats) {
        audio_ = values;
        audioOnsets_ = onsets;
        audioBeats_ = beats;
        hearsAudio_ = true;
    }
    bool hearsAudio() const { return hearsAudio_; }
    long audioOnsets() const { return audioOnsets_; }
    long audioBeats() const { return audioBeats_; }
    const SourceValues& sources() const { return sources_; }
    // The value a control will have in the coming frame, if routes move it.
    bool nextValue(const Instrument& app, const std::string& address, double* value) const {
        return routes.nextValue(app, address, sources_, value);
    }
    // Whether anything here would differ from a fresh start (presets store only then).
    bool lfoIsDefault(size_t i) const { return lfos[i].settings == LfoSettings(); }

    Tempo tempo;
    std::array<Lfo, lfoCount> lfos;
    Routes routes;
    Triggers triggers;

  private:
    void readSources();

    SourceValues sources_{};
    audio::AudioValues audio_{};
    long audioOnsets_ = 0;
    long audioBeats_ = 0;
    long onsetsSeen_ = 0;
    long audioBeatsSeen_ = 0;
    bool hearsAudio_ = false;
    double now_ = 0;
    bool started_ = false;
};

} // namespace modulation
