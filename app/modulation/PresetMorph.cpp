/*
 * Reads the arguments of the morph and next commands, and glides controls from where they stand to
 * a preset's values. start() fixes both ends of each glide, and step() works each value out afresh
 * from those ends and the share of the length gone by, so rounding does not add up from frame to
 * frame. The glides refer to the sliders' own parameters, so a step looks up no addresses. The
 * recall at the end is left to the caller, who learns of it from step() returning true.
 */
#include "PresetMorph.h"

#include <cmath>

#include "AddressSpace.h"
#include "ofNumberText.h"

namespace modulation {

namespace {

constexpr double longest = 3600;

// Compares just the number of records, their kinds and their order. start() needs this because it
// addresses the records by position.
bool chainHasShape(const Instrument& app, const control::Preset& preset) {
    if (app.chain().size() != preset.chain.size()) return false;
    for (size_t i = 0; i < preset.chain.size(); ++i)
        if (app.chain()[i].kind != preset.chain[i].kind) return false;
    return true;
}

} // namespace

bool morphLengthOf(const control::ControlArg& arg, MorphLength* length) {
    MorphLength read;
    if (arg.type == control::ControlArg::INT || arg.type == control::ControlArg::FLOAT) {
        read.amount = arg.number;
    } else if (arg.type == control::ControlArg::TEXT) {
        std::string text = arg.text;
        for (const char* unit : {" beats", " beat", "b"}) {
            const std::string u = unit;
            // The size must be greater, not equal, so a unit with no number before it is left for
            // the number parser to judge. "4 beats" loses six characters and leaves "4".
            if (text.size() > u.size() && text.compare(text.size() - u.size(), u.size(), u) == 0) {
                text.resize(text.size() - u.size());
                read.inBeats = true;
                break;
            }
        }
        // Tried only when no beat unit was found, so "4sb" reaches the parser as "4s" and not as
        // 4.
        if (!read.inBeats && text.size() > 1 && text.back() == 's') text.pop_back();
        if (!ofParseNumber(text, &read.amount)) return false;
    } else {
        return false;
    }
    // Zero is allowed and ends the morph at its first step. *length is written only after this
    // check, so a refused argument leaves it as it was.
    if (!std::isfinite(read.amount) || read.amount < 0 || read.amount > longest) return false;
    *length = read;
    return true;
}

control::Mistake morphArgsOf(const std::vector<control::ControlArg>& args, int slots, int* slot,
                             MorphLength* length) {
    using control::ControlArg;
    using control::Mistake;
    if (args.size() != 2) return Mistake::wrongType;
    const ControlArg& s = args[0];
    if (s.type != ControlArg::INT && s.type != ControlArg::FLOAT) return Mistake::wrongType;
    if (!std::isfinite(s.number)) return Mistake::notFinite;
    // 2.0 passes as slot 2, while 2.5 is out of range. The range is checked before the cast to int
    // below, so the cast cannot overflow.
    if (s.number != std::trunc(s.number) || s.number < 1 || s.number > slots) return Mistake::outOfRange;
    const ControlArg& t = args[1];
    if (t.type != ControlArg::TEXT && !std::isfinite(t.number)) return Mistake::notFinite;
    // morphLengthOf() gives no reason, so the type decides: the number 4000 is out of range, the
    // text "4000s" a wrong type.
    if (!morphLengthOf(t, length)) return t.type == ControlArg::TEXT ? Mistake::wrongType : Mistake::outOfRange;
    *slot = static_cast<int>(s.number);
    return Mistake::none;
}

// *length is written only for a morph. Text goes to the length reader whatever it says, so the
// text "0" is a morph of no length, while the number 0 does nothing.
control::Mistake nextArgsOf(const std::vector<control::ControlArg>& args, NextMove* move, MorphLength* length) {
    using control::ControlArg;
    using control::Mistake;
    if (args.size() > 1) return Mistake::wrongType;
    if (args.empty()) {
        *move = NextMove::recall;
        return Mistake::none;
    }
    const ControlArg& a = args[0];
    if (a.type == ControlArg::TEXT) {
        if (!morphLengthOf(a, length)) return Mistake::wrongType;
        *move = NextMove::morph;
        return Mistake::none;
    }
    if (a.type != ControlArg::INT && a.type != ControlArg::FLOAT) return Mistake::wrongType;
    if (!std::isfinite(a.number)) return Mistake::notFinite;
    *move = a.number == 0 ? NextMove::none : NextMove::recall;
    return Mistake::none;
}

// An address that leads to no numeric slider is passed over without a word, so one stale entry in
// a preset does not stop the others from gliding.
void PresetMorph::addGlide(const Instrument& app, const Routes& routes, const std::string& address, double to) {
    if (control::labelPathOf(app, address).empty()) return;
    ofxBaseGui* control = control::findControl(app, address);
    double from = 0, min = 0, max = 0;
    bool isInteger = false;
    if (!control::readValue(control, &from, &isInteger) || !control::readRange(control, &min, &max)) return;
    routes.base(address, &from); // a moved value glides from the performer's own
    Glide glide;
    if (auto* slider = dynamic_cast<ofxSlider<int>*>(control)) {
        glide.intValue.makeReferenceTo(slider->getParameter());
        glide.isInteger = true;
    } else if (auto* slider = dynamic_cast<ofxSlider<float>*>(control)) {
        glide.floatValue.makeReferenceTo(slider->getParameter());
    } else {
        return;
    }
    glide.from = from;
    glide.address = address;
    // Where the recall at the end puts it: clamped, and whole for whole-number controls.
    glide.to = max < min ? min : std::fmin(std::fmax(to, min), max);
    if (isInteger) glide.to = std::round(glide.to);
    glides_.push_back(glide);
}

// A morph that replaces another starts from the values the controls have reached, not from the
// first one's ends. Even with nothing to glide it runs its full length, and the end is still
// reported.
void PresetMorph::start(const Instrument& app, const Routes& routes, const control::Preset& target, int slot,
                        MorphLength length, double now, double beat) {
    glides_.clear();
    target_ = target;
    slot_ = slot;
    length_ = length;
    startTime_ = now;
    startBeat_ = beat;
    for (const auto& [address, value] : target.field) addGlide(app, routes, address, value);
    // With another shape, position i could be a different kind of record, and its values would
    // glide towards numbers meant for something else.
    if (chainHasShape(app, target))
        for (size_t i = 0; i < target.chain.size(); ++i)
            for (const auto& [leaf, value] : target.chain[i].values)
                addGlide(app, routes, std::string(control::addressRoot) + "chain/" + std::to_string(i) + "/" + leaf,
                         value);
    running_ = true;
}

bool PresetMorph::step(double now, double beat) {
    if (!running_) return false;
    const double done = length_.inBeats ? beat - startBeat_ : now - startTime_;
    // A length of 0 gives 1 without dividing. With 4 beats from beat 10, beat 11 gives 0.25, so a
    // glide from 0 to 8 stands at 2. A beat count that falls below the start gives 0, back to the
    // starting values.
    const double f = length_.amount > 0 ? std::fmin(std::fmax(done / length_.amount, 0.0), 1.0) : 1.0;
    for (Glide& glide : glides_) {
        const double value = glide.from + (glide.to - glide.from) * f;
        if (glide.isInteger) {
            const int v = static_cast<int>(std::round(value));
            if (glide.intValue.get() != v) glide.intValue.set(v);
            // Read back from the parameter, so holdsWritten() can compare exactly, whatever the
            // conversion or the parameter made of the value.
            glide.written = glide.intValue.get();
        } else {
            const float v = static_cast<float>(value);
            if (glide.floatValue.get() != v) glide.floatValue.set(v);
            glide.written = glide.floatValue.get();
        }
    }
    if (f < 1) return false;
    // Cleared before returning, so the end is reported once.
    running_ = false;
    return true;
}

// Before the first step `written` is NaN, which equals nothing, so a new glide does not claim the
// value it found.
bool PresetMorph::holdsWritten(const std::string& address) const {
    if (!running_) return false;
    for (const Glide& glide : glides_)
        if (glide.address == address)
            return (glide.isInteger ? static_cast<double>(glide.intValue.get())
                                    : static_cast<double>(glide.floatValue.get())) == glide.written;
    return false;
}

} // namespace modulation
