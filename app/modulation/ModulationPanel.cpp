/*
 * Keeps the on-screen sliders and the running modulation in agreement in both directions. For each
 * slider pair the panel remembers the value both sides last agreed on: a slider that differs from
 * it was moved by hand and is written to the modulation, otherwise a modulation value that differs
 * is copied to the slider. Setup must run first, since it stores the pointer the other methods use
 * and builds the first rows; after that update runs once between frames. Hand edits and button
 * presses also leave one pending touch, an address with a value as text, which the caller collects
 * with takeTouched.
 */
#include "ModulationPanel.h"

#include <charconv>
#include <cmath>

#include "AddressSpace.h"
#include "ofLog.h"

namespace modulation {

namespace {

// The tap button's two labels, short enough to be kept without allocating.
const std::string tapDark = "Tap (F7)";
const std::string tapLit = "Tap (F7)  [*]";

// "/kelvane/lfo/1" -> "lfo/1": what a row has room for.
std::string shortAddress(const std::string& address) {
    // An address that does not start with the root is shown whole.
    const std::string root = control::addressRoot;
    return address.compare(0, root.size(), root) == 0 ? address.substr(root.size()) : address;
}

// Reads the sliders into the form the modulation uses, so that both sides can be compared as a
// whole. The shape is held within the enum's values before the cast, and a beats slider standing
// between 0 and minBeats counts as 0, which means the rate in Hz is used.
LfoSettings settingsOf(const ofParameter<int>& shape, const ofParameter<float>& rate,
                       const ofParameter<float>& beats, const ofParameter<float>& phase,
                       const ofParameter<int>& reset) {
    LfoSettings s;
    s.shape = static_cast<LfoShape>(std::min(std::max(shape.get(), 0), static_cast<int>(LfoShape::count) - 1));
    s.rateHz = rate.get();
    s.beats = beats.get() < minBeats ? 0 : beats.get();
    s.phase = phase.get();
    s.resetOnBeat = reset.get() != 0;
    return s;
}

} // namespace

// Keeps a pointer to the modulation, which must therefore outlive the panel. The remembered values
// are read back from the sliders, not from the modulation, so that rounding to float does not look
// like an edit by hand at the first update.
void ModulationPanel::setup(Modulation& modulation, const Instrument& app) {
    modulation_ = &modulation;
    tempo_.setup("Tempo (BPM)", static_cast<float>(modulation.tempo.bpm()), static_cast<float>(Tempo::minBpm),
                 static_cast<float>(Tempo::maxBpm));
    tempoShown_ = tempo_;
    tapButton_.setup(tapDark);
    tapButton_.addListener(this, &ModulationPanel::tap);
    morphBeats_.setup("Morph (beats)", 0.0f, 0.0f, 16.0f);
    nextButton_.setup("Next preset");
    nextButton_.addListener(this, &ModulationPanel::nextPreset);
    for (size_t i = 0; i < lfoCount; ++i) {
        LfoRow& row = lfos_[i];
        const LfoSettings& s = modulation.lfos[i].settings;
        row.group.setName("LFO " + std::to_string(i + 1));
        row.shape.set("Shape", static_cast<int>(s.shape), 0, static_cast<int>(LfoShape::count) - 1);
        row.rate.set("Rate (Hz)", static_cast<float>(s.rateHz), static_cast<float>(minRateHz), 10.0f);
        row.beats.set("Beats (0: Hz)", static_cast<float>(s.beats), 0.0f, static_cast<float>(maxBeats));
        row.phase.set("Phase", static_cast<float>(s.phase), 0.0f, 1.0f);
        row.reset.set("Reset on beat", s.resetOnBeat ? 1 : 0, 0, 1);
        row.value.set("Value", 0.0f, -1.0f, 1.0f);
        row.group.add(row.shape);
        row.group.add(row.rate);
        row.group.add(row.beats);
        row.group.add(row.phase);
        row.group.add(row.reset);
        row.group.add(row.value);
        row.shown = settingsOf(row.shape, row.rate, row.beats, row.phase, row.reset);
    }
    audioGroup_.setName("Audio in");
    for (size_t v = 0; v < audio::VALUE_COUNT; ++v) {
        const std::string address = audio::audioValueAddress(v);
        // What is none of the four named values is a band, numbered from 1 on screen: v equal to
        // BAND_FIRST gives "Band 1".
        const std::string label = v == audio::LEVEL   ? "Level"
                                  : v == audio::ONSET ? "Onset"
                                  : v == audio::BEAT  ? "Beat"
                                  : v == audio::TEMPO ? "Heard tempo (BPM)"
                                                      : "Band " + std::to_string(v - audio::BAND_FIRST + 1);
        meters_[v].set(label, 0.0f, 0.0f, v == audio::TEMPO ? static_cast<float>(Tempo::maxBpm) : 1.0f);
        audioGroup_.add(meters_[v]);
    }
    rebuild(app);
}

// Only the latest touch is kept: a second one before the take replaces the first. The command mark
// is cleared here, so a caller that wants it must set it after this call.
void ModulationPanel::touch(const std::string& address, double value, bool isValue) {
    touched_ = address;
    touchedValue_.clear();
    lastTouchCommand_ = false;
    if (isValue) {
        char text[64];
        // to_chars writes no terminating zero, so the end pointer it returns marks the length. The
        // text is the shortest that reads back as the same double.
        touchedValue_.assign(text, std::to_chars(text, text + sizeof text, value).ptr);
    }
    wasTouched_ = true;
}

// Hands a touch out once. When nothing is pending the two outputs are left as they were.
bool ModulationPanel::takeTouched(std::string* address, std::string* value) {
    if (!wasTouched_) return false;
    wasTouched_ = false;
    // Copied at the take, so touchedCommand() keeps describing the touch that was taken even if
    // another one arrives before the caller asks.
    touchedCommand_ = lastTouchCommand_;
    *address = touched_;
    *value = touchedValue_;
    return true;
}

// A touch the caller runs: the next preset, morphing over the beats the slider beside it shows.
void ModulationPanel::nextPreset() {
    touch(std::string(control::addressRoot) + "preset/next", 0, false);
    if (morphBeats_ > 0) {
        char text[64];
        // Formatted as a float to keep the text short: 4.1 gives "4.1b", where the same value
        // widened to double would give "4.099999904632568b". A slider at 0 leaves the value empty.
        touchedValue_.assign(text, std::to_chars(text, text + sizeof text, static_cast<float>(morphBeats_)).ptr);
        touchedValue_ += 'b';
    }
    // Has to follow touch(), which clears it.
    lastTouchCommand_ = true;
}

// Taps the tempo directly and also records the touch, whether or not this tap settled a tempo. The
// slider picks up the new tempo at the next update.
void ModulationPanel::tap() {
    touch(std::string(control::addressRoot) + "tempo/tap", 0, false);
    if (modulation_->tempo.tap(modulation_->now()))
        ofLogNotice() << "Tempo " << modulation_->tempo.bpm() << " BPM from the taps";
}

// Clicks run between frames; the rows are built again at the next update, not under the
// button being clicked.
void ModulationPanel::removeRoute(size_t index) {
    // The index dates from the last rebuild and the list may have become shorter since, so it is
    // checked against the list as it is now.
    if (index < modulation_->routes.list().size()) modulation_->routes.remove(index);
}

// Compares only the count, the sources and the targets, which are what a row's title and slider
// ranges are built from. Depth and offset are left to update, which moves the sliders without
// building rows again. The count is compared first so that both lists can be indexed together.
bool ModulationPanel::routesChanged() const {
    const std::vector<Route>& routes = modulation_->routes.list();
    if (routes.size() != routes_.size()) return true;
    for (size_t i = 0; i < routes.size(); ++i)
        if (routes[i].source != routes_[i]->shown.source || routes[i].target != routes_[i]->shown.target) return true;
    return false;
}

// When the routes changed: a group per route, its depth and offset spanning the moved
// control's range either way.
void ModulationPanel::rebuild(const Instrument& app) {
    routes_.clear();
    const std::vector<Route>& routes = modulation_->routes.list();
    for (size_t i = 0; i < routes.size(); ++i) {
        // Each row is allocated by itself because its delete button holds the row's address as
        // listener; that address must not change while the vector grows.
        auto row = std::make_unique<RouteRow>();
        row->panel = this;
        row->index = i;
        row->shown = routes[i];
        double min = 0, max = 1;
        control::readRange(control::findControl(app, routes[i].target), &min, &max);
        // The floor keeps the slider from having zero width when a control's minimum equals its
        // maximum. A control from -5 to 5 gives a span of 10, so depth and offset run from -10 to
        // 10.
        const float span = static_cast<float>(std::fmax(max - min, 1e-3));
        row->group.setName("Route " + std::to_string(i) + ": " + shortAddress(sourceAddress(routes[i].source)) + " > " +
                           shortAddress(routes[i].target));
        row->depth.set("Depth", static_cast<float>(routes[i].depth), -span, span);
        row->offset.set("Offset", static_cast<float>(routes[i].offset), -span, span);
        row->group.add(row->depth);
        row->group.add(row->offset);
        row->remove.setup("Delete route " + std::to_string(i));
        row->remove.addListener(row.get(), &RouteRow::removeRoute);
        routes_.push_back(std::move(row));
    }
    // The panel is emptied and filled again in display order. The tempo, morph and LFO values are
    // members of this class, so they survive the rebuild.
    panel_.clear();
    panel_.setup("Modulation", "settings.xml");
    // The routes before the LFOs: there are few, and they are what a performance plays with.
    panel_.add(tempo_);
    panel_.add(tapButton_);
    panel_.add(morphBeats_);
    panel_.add(nextButton_);
    if (audioShown_) panel_.add(audioGroup_);
    for (const auto& row : routes_) {
        panel_.add(row->group);
        panel_.add(row->remove);
    }
    for (LfoRow& row : lfos_) panel_.add(row.group);
}

// Settles one LFO against its row. When both sides changed since the last frame, the slider wins.
void ModulationPanel::syncLfo(LfoRow& row, Lfo& lfo, size_t index) {
    const LfoSettings onPanel = settingsOf(row.shape, row.rate, row.beats, row.phase, row.reset);
    if (!(onPanel == row.shown)) {
        lfo.settings = onPanel; // a slider moved
        const std::string lfoAddress = std::string(control::addressRoot) + "lfo/" + std::to_string(index + 1) + "/";
        // One touch is reported per frame, for the first setting that differs; reset is what
        // remains when the other four are equal.
        if (onPanel.shape != row.shown.shape) touch(lfoAddress + "shape", static_cast<double>(onPanel.shape));
        else if (onPanel.rateHz != row.shown.rateHz) touch(lfoAddress + "rate", onPanel.rateHz);
        else if (onPanel.beats != row.shown.beats) touch(lfoAddress + "beats", onPanel.beats);
        else if (onPanel.phase != row.shown.phase) touch(lfoAddress + "phase", onPanel.phase);
        else touch(lfoAddress + "reset", onPanel.resetOnBeat ? 1 : 0);
    } else if (!(lfo.settings == row.shown)) {
        const LfoSettings& s = lfo.settings; // changed elsewhere
        row.shape = static_cast<int>(s.shape);
        row.rate = static_cast<float>(s.rateHz);
        row.beats = static_cast<float>(s.beats);
        row.phase = static_cast<float>(s.phase);
        row.reset = s.resetOnBeat ? 1 : 0;
    }
    row.shown = settingsOf(row.shape, row.rate, row.beats, row.phase, row.reset);
    // The settings are written back as the sliders hold them, rounded to float. Without this a
    // rate of 0.1 would differ from its float copy at every frame and look changed elsewhere.
    lfo.settings = row.shown;
    row.value = static_cast<float>(lfo.value());
}

// Tempo and LFOs come first, then the rebuild, then the route sliders, which need rows that match
// the route list.
void ModulationPanel::update(const Instrument& app) {
    Tempo& tempo = modulation_->tempo;
    if (tempo_ != tempoShown_) {
        tempo.setBpm(tempo_);
        touch(std::string(control::addressRoot) + "tempo", tempo.bpm());
    } else if (static_cast<float>(tempo.bpm()) != tempoShown_) {
        // The remembered value is a float, so the tempo is compared as one too; a tempo with more
        // digits would otherwise never seem to agree.
        tempo_ = static_cast<float>(tempo.bpm());
    }
    tempoShown_ = tempo_;
    // The light is on for the first quarter of each beat.
    const bool lit = tempo.phase() < 0.25;
    // The button is renamed only when the light changes, not at every frame.
    if (lit != lit_) tapButton_.setName(lit ? tapLit : tapDark);
    lit_ = lit;
    for (size_t i = 0; i < lfoCount; ++i) syncLfo(lfos_[i], modulation_->lfos[i], i);
    // From here on routes_ and the modulation's list have the same length and order, which the
    // loop below relies on when it uses one index for both.
    if (routesChanged() || modulation_->hearsAudio() != audioShown_) {
        audioShown_ = modulation_->hearsAudio();
        rebuild(app);
    }
    if (audioShown_)
        for (size_t v = 0; v < audio::VALUE_COUNT; ++v)
            meters_[v] = static_cast<float>(modulation_->sources()[audioSourceFirst + v]);
    for (size_t i = 0; i < routes_.size(); ++i) {
        RouteRow& row = *routes_[i];
        const Route& route = modulation_->routes.list()[i];
        // The same rule as for the LFOs, but nothing is written back: the route keeps its full
        // double until its slider is moved, and the slider shows it rounded.
        if (row.depth != static_cast<float>(row.shown.depth)) {
            modulation_->routes.setDepth(i, row.depth);
            touch(std::string(control::addressRoot) + "route/" + std::to_string(i) + "/depth", row.depth);
        } else if (route.depth != row.shown.depth) {
            row.depth = static_cast<float>(route.depth);
        }
        if (row.offset != static_cast<float>(row.shown.offset)) {
            modulation_->routes.setOffset(i, row.offset);
            touch(std::string(control::addressRoot) + "route/" + std::to_string(i) + "/offset", row.offset);
        } else if (route.offset != row.shown.offset) {
            row.offset = static_cast<float>(route.offset);
        }
        row.shown.depth = row.depth;
        row.shown.offset = row.offset;
    }
}

void ModulationPanel::draw(float x, float y) {
    panel_.setPosition(x, y);
    panel_.draw();
}

} // namespace modulation
