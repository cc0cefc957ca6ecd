#pragma once
// The "Modulation" panel, shown with live control beside the control panel (hidden by h with
// the others): the tempo with a tap button that lights on each beat, each route's depth and
// offset with a button that deletes it, and each LFO's settings with its value moving. Slider
// edits reach the modulation between frames; changes from elsewhere (OSC, MIDI, a preset)
// show on the sliders. With --audio, the analysis's meters move under the tap button.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Modulation.h"
#include "ofxGui.h"

namespace modulation {

class ModulationPanel {
  public:
    void setup(Modulation& modulation, const Instrument& app);
    // Between frames, after the modulation moved on: the two sides agree, the routes' rows
    // are built again when the routes changed, the LFO values and the beat light move.
    void update(const Instrument& app);
    void draw(float x, float y);
    float getWidth() const { return panel_.getWidth(); }
    // What the performer last moved or pressed on this panel since the last take (for MIDI
    // learn): its address and, for a value, the value it has now ("" for the tap button).
    // False when nothing was touched.
    bool takeTouched(std::string* address, std::string* value);
    // Whether the last touch taken was the "Next preset" button, whose command (address and
    // value as taken: "/kelvane/preset/next" with "" or a length in beats such as "4b") the
    // caller runs when it is not learning.
    bool touchedCommand() const { return touchedCommand_; }

  private:
    struct LfoRow {
        ofParameterGroup group;
        ofParameter<int> shape;
        ofParameter<float> rate, beats, phase;
        ofParameter<int> reset;
        ofParameter<float> value;
        LfoSettings shown;
    };
    // A route's row; the delete button calls back with the route's position.
    struct RouteRow {
        ofParameterGroup group;
        ofParameter<float> depth, offset;
        ofxButton remove;
        ModulationPanel* panel = nullptr;
        size_t index = 0;
        Route shown;
        void removeRoute() { panel->removeRoute(index); }
    };
    void rebuild(const Instrument& app);
    void removeRoute(size_t index);
    void tap();
    void nextPreset();
    void syncLfo(LfoRow& row, Lfo& lfo, size_t index);
    void touch(const std::string& address, double value, bool isValue = true);
    bool routesChanged() const;

    Modulation* modulation_ = nullptr;
    ofxPanel panel_;
    ofxFloatSlider tempo_;
    float tempoShown_ = 0;
    ofxButton tapButton_;
    ofxFloatSlider morphBeats_;
    ofxButton nextButton_;
    bool lit_ = false;
    std::array<LfoRow, lfoCount> lfos_;
    // The sound analysis's values moving (with --audio).
    ofParameterGroup audioGroup_;
    std::array<ofParameter<float>, audio::VALUE_COUNT> meters_;
    bool audioShown_ = false;
    std::vector<std::unique_ptr<RouteRow>> routes_;
    std::string touched_, touchedValue_;
    bool wasTouched_ = false;
    bool touchedCommand_ = false;
    bool lastTouchCommand_ = false;
};

} // namespace modulation
