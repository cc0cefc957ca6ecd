#pragma once
// Notices what changed since the last look, whatever changed it (a panel, a key, OSC, MIDI,
// a preset): for OSC feedback and for MIDI learn. A look allocates nothing unless the chain's
// shape changed.
#include <string>
#include <vector>

#include "Command.h"
#include "Instrument.h"
#include "ofxGui.h"

namespace control {

class ChangeWatch {
  public:
    struct Change {
        const std::string* address;
        ControlArg value;
        // A slider's value (not a count, kind or the panels' state).
        bool isSlider;
    };
    // Fills *changes (reserved, so no allocation) with what differs from the last look; the
    // first look reports everything.
    void look(const Instrument& app, std::vector<Change>* changes);
    // Whether that look found the chain's shape changed (its records all came as changes).
    bool shapeChanged() const { return shapeChanged_; }

  private:
    enum class Source { intParameter, floatParameter, panels, count, kind };
    struct Entry {
        std::string address;
        Source source;
        ofParameter<int> intValue;
        ofParameter<float> floatValue;
        size_t record = 0;
        double last = 0;
        bool fresh = true;
        bool inChain = false; // rebuilt when the chain's shape changes
    };
    bool sameShape(const Instrument& app) const;
    void rebuild(const Instrument& app);

    std::vector<Entry> entries_;
    std::vector<const void*> shape_;
    bool built_ = false;
    bool shapeChanged_ = false;
};

} // namespace control
