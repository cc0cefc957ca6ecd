#pragma once
// The routes in use and the controls they move. Each moved control keeps the performer's own
// value as its base: every frame it takes base + the sum of its routes, stepped to a whole
// number for whole-number controls and clamped to the control's range. Any change to the
// control from elsewhere (the slider, OSC, MIDI, a preset) is a new base, which the control's
// parameter carries as its mark for the slider to show.
#include <string>
#include <vector>

#include "Route.h"
#include "Sources.h"
#include "Instrument.h"
#include "ofxGui.h"

namespace modulation {

class Routes {
  public:
    const std::vector<Route>& list() const { return routes_; }

    // False with the reason, changing nothing, for an unknown source, a target that is no
    // numeric control now, a depth or offset that is no finite number, or a full list.
    bool add(const Instrument& app, const Route& route, std::string* problem);
    // Sets depth or offset of route i; false for a value that is no finite number.
    bool setDepth(size_t i, double depth);
    bool setOffset(size_t i, double offset);
    // Each control no route moves any more goes back to its base.
    void remove(size_t i);
    void clear();
    void replace(const std::vector<Route>& routes);

    // Once a frame, before the frame's work: every moved control takes its value.
    void apply(const Instrument& app, const SourceValues& sources);
    // The value a control will have in the next frame, if routes move it.
    bool nextValue(const Instrument& app, const std::string& address, const SourceValues& sources,
                   double* value) const;
    // The performer's value of a control that routes move; false for one they do not.
    bool base(const std::string& address, double* value) const;
    bool moves(const std::string& address) const;
    // Whether the control holds what the last frame's routes wrote into it (so a change seen
    // there is theirs, not the performer's).
    bool holdsWritten(const std::string& address) const;

  private:
    struct Target {
        std::string address;
        ofParameter<int> intValue;
        ofParameter<float> floatValue;
        bool isInteger = false;
        bool resolved = false;
        bool written = false; // lastWritten holds what the last frame set
        double base = 0;
        double lastWritten = 0;
        double sum = 0;
    };
    static double current(const Target& target);
    static double currentBase(const Target& target);
    static double result(const Target& target, double base, double sum);
    static void write(Target& target, double value);
    void rebuildTargets();
    void resolve(const Instrument& app);
    bool sameShape(const Instrument& app) const;
    // Puts the base back into each control the last frame moved.
    void restoreBases();
    double sumFor(size_t target, const SourceValues& sources) const;

    std::vector<Route> routes_;
    std::vector<size_t> routeTarget_; // the target of each route
    std::vector<Target> targets_;
    std::vector<const void*> shape_;  // the chain's records when targets were resolved
    bool resolved_ = false;
};

} // namespace modulation
