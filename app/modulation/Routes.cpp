/*
 * Moves controls by the sum of their routes while keeping the performer's values apart from the
 * moved ones. routes_ is the list as given, targets_ has one entry for each distinct address, and
 * routeTarget_ ties the two together by index. A change to the list therefore puts the bases back,
 * edits routes_ and rebuilds the targets, in that order. apply() finds the sliders again when the
 * targets or the chain's records have changed, then tells a performer's change from its own by
 * comparing the control with lastWritten.
 */
#include "Routes.h"

#include <cmath>

#include "AddressSpace.h"

namespace modulation {

namespace {

// What identifies a record at a position: its value objects, which a swap or a move takes
// along (the channel mask's object stays at its position; only its value moves).
const void* identity(const Effect& effect) {
    if (!effect.intParams.empty()) return effect.intParams[0].getInternalObject();
    if (!effect.floatParams.empty()) return effect.floatParams[0].getInternalObject();
    return effect.channels.getInternalObject();
}

} // namespace

// The checks all come before the first change, which is what lets a refusal leave the list and the
// controls alone.
bool Routes::add(const Instrument& app, const Route& route, std::string* problem) {
    if (routes_.size() >= maxRoutes) {
        *problem = "there are already " + std::to_string(maxRoutes) + " routes";
        return false;
    }
    // The source later indexes the array of source values, so it has to be in range here.
    if (route.source >= sourceCount) {
        *problem = "no such source";
        return false;
    }
    if (!std::isfinite(route.depth) || !std::isfinite(route.offset)) {
        *problem = "a depth or offset that is no finite number";
        return false;
    }
    double min = 0, max = 0;
    if (control::labelPathOf(app, route.target).empty() ||
        !control::readRange(control::findControl(app, route.target), &min, &max)) {
        *problem = "\"" + route.target + "\" is no numeric control";
        return false;
    }
    // Must come before the rebuild, which throws the bases away. With a base of 10 and a sum of 3
    // the control shows 13; left there, 13 would be taken as the new base and the next frame would
    // write 16.
    restoreBases();
    routes_.push_back(route);
    rebuildTargets();
    return true;
}

// Which control is moved stays the same, so the targets need no rebuild, and the next apply()
// picks the new depth up.
bool Routes::setDepth(size_t i, double depth) {
    if (i >= routes_.size() || !std::isfinite(depth)) return false;
    routes_[i].depth = depth;
    return true;
}

bool Routes::setOffset(size_t i, double offset) {
    if (i >= routes_.size() || !std::isfinite(offset)) return false;
    routes_[i].offset = offset;
    return true;
}

void Routes::remove(size_t i) {
    if (i >= routes_.size()) return;
    restoreBases();
    routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuildTargets();
}

void Routes::clear() {
    restoreBases();
    routes_.clear();
    rebuildTargets();
}

// Routes past maxRoutes are dropped from the end. The checks of add() are not made here, so the
// caller must pass sources below sourceCount and finite numbers.
void Routes::replace(const std::vector<Route>& routes) {
    restoreBases();
    routes_ = routes;
    if (routes_.size() > maxRoutes) routes_.resize(maxRoutes);
    rebuildTargets();
}

// Targets are made afresh: each takes its base from the control at the next frame.
void Routes::rebuildTargets() {
    targets_.clear();
    routeTarget_.clear();
    for (const Route& route : routes_) {
        // Routes to one address share a target: routes to A, B and A give the targets A and B, and
        // routeTarget_ holds 0, 1, 0.
        size_t t = 0;
        while (t < targets_.size() && targets_[t].address != route.target) ++t;
        if (t == targets_.size()) {
            targets_.emplace_back();
            targets_.back().address = route.target;
        }
        routeTarget_.push_back(t);
    }
    // Makes the next apply() look the sliders up before it writes.
    resolved_ = false;
}

// Compares the records by identity and in order, so a swap of two records of the same kind counts
// as a change too.
bool Routes::sameShape(const Instrument& app) const {
    if (!resolved_ || shape_.size() != app.chain().size()) return false;
    for (size_t i = 0; i < shape_.size(); ++i)
        if (shape_[i] != identity(app.chain()[i])) return false;
    return true;
}

// Runs when the routes or the chain's records changed, not every frame.
void Routes::resolve(const Instrument& app) {
    // Done while the targets still refer to the old parameters. A record that moved to another
    // position gets its own base back before its target is tied to whatever now stands at that
    // address.
    restoreBases();
    shape_.clear();
    for (const Effect& effect : app.chain()) shape_.push_back(identity(effect));
    for (Target& target : targets_) {
        target.resolved = false;
        target.written = false;
        // The target stays in the list unresolved, and apply() skips it until a later resolve
        // finds its control.
        if (control::labelPathOf(app, target.address).empty()) continue;
        ofxBaseGui* control = control::findControl(app, target.address);
        if (auto* slider = dynamic_cast<ofxSlider<int>*>(control)) {
            target.intValue.makeReferenceTo(slider->getParameter());
            target.isInteger = true;
            target.resolved = true;
        } else if (auto* slider = dynamic_cast<ofxSlider<float>*>(control)) {
            target.floatValue.makeReferenceTo(slider->getParameter());
            target.isInteger = false;
            target.resolved = true;
        }
    }
    resolved_ = true;
}

double Routes::current(const Target& target) {
    return target.isInteger ? static_cast<double>(target.intValue.get())
                            : static_cast<double>(target.floatValue.get());
}

// A value other than the one the last frame wrote was set by someone: the new base.
double Routes::currentBase(const Target& target) {
    // With a base of 10 and 13 written, a control that reads 13 keeps the base 10, and one that
    // reads 20 has the new base 20.
    const double now = current(target);
    return target.written && now == target.lastWritten ? target.base : now;
}

double Routes::result(const Target& target, double base, double sum) {
    double value = base + sum;
    double min = 0, max = 0;
    if (target.isInteger) {
        value = std::round(value);
        min = target.intValue.getMin();
        max = target.intValue.getMax();
    } else {
        min = target.floatValue.getMin();
        max = target.floatValue.getMax();
    }
    // An empty range (max below min) gives min. So does a NaN value, because fmax returns its
    // other operand.
    return max < min ? min : std::fmin(std::fmax(value, min), max);
}

void Routes::write(Target& target, double value) {
    if (target.isInteger) {
        const int v = static_cast<int>(value);
        if (target.intValue.get() != v) target.intValue.set(v);
        // Read back after the set, in the parameter's own type. A double such as 0.1 differs from
        // its float, and comparing with the double would make each frame look like a change by the
        // performer.
        target.lastWritten = target.intValue.get();
    } else {
        const float v = static_cast<float>(value);
        if (target.floatValue.get() != v) target.floatValue.set(v);
        target.lastWritten = target.floatValue.get();
    }
}

void Routes::restoreBases() {
    for (Target& target : targets_) {
        if (!target.resolved || !target.written) continue;
        // A control changed since the last write keeps that change, as it is the performer's newer
        // value. Clearing `written` below makes a second call do nothing.
        if (current(target) == target.lastWritten) write(target, target.base);
        target.written = false;
        if (target.isInteger)
            target.intValue.clearMark();
        else
            target.floatValue.clearMark();
    }
}

// The same sum apply() gathers for all targets in one pass, here for a single one so that
// nextValue() can stay const.
double Routes::sumFor(size_t target, const SourceValues& sources) const {
    double sum = 0;
    for (size_t r = 0; r < routes_.size(); ++r)
        if (routeTarget_[r] == target) sum += routes_[r].offset + routes_[r].depth * sources[routes_[r].source];
    return sum;
}

void Routes::apply(const Instrument& app, const SourceValues& sources) {
    // Nothing needs undoing here, since the methods that take routes away have already put the
    // bases back.
    if (routes_.empty()) return;
    if (!sameShape(app)) resolve(app);
    for (Target& target : targets_) target.sum = 0;
    for (size_t r = 0; r < routes_.size(); ++r)
        targets_[routeTarget_[r]].sum += routes_[r].offset + routes_[r].depth * sources[routes_[r].source];
    for (Target& target : targets_) {
        if (!target.resolved) continue;
        // The base has to be read before the write, which replaces the value it is told from.
        target.base = currentBase(target);
        write(target, result(target, target.base, target.sum));
        target.written = true;
        // The slider shows the base the performer set as a mark beside the moving value.
        if (target.isInteger)
            target.intValue.setMark(static_cast<int>(target.base));
        else
            target.floatValue.setMark(static_cast<float>(target.base));
    }
}

// Works out what apply() would write without touching the control or the target. False when no
// route moves the address or its control cannot be read.
bool Routes::nextValue(const Instrument& app, const std::string& address, const SourceValues& sources,
                       double* value) const {
    for (size_t t = 0; t < targets_.size(); ++t) {
        const Target& target = targets_[t];
        if (target.address != address) continue;
        if (!target.resolved || !sameShape(app)) {
            // Not applied yet (a new route, a changed chain): read the control afresh.
            double min = 0, max = 0;
            ofxBaseGui* control = control::findControl(app, address);
            bool isInteger = false;
            if (!control::readValue(control, value, &isInteger) || !control::readRange(control, &min, &max))
                return false;
            double v = *value + sumFor(t, sources);
            if (isInteger) v = std::round(v);
            *value = max < min ? min : std::fmin(std::fmax(v, min), max);
            return true;
        }
        *value = result(target, currentBase(target), sumFor(t, sources));
        return true;
    }
    return false;
}

// False as well for a routed control not yet resolved, where nothing has been written and the
// control itself still holds the performer's value.
bool Routes::base(const std::string& address, double* value) const {
    for (const Target& target : targets_)
        if (target.address == address && target.resolved) {
            *value = currentBase(target);
            return true;
        }
    return false;
}

bool Routes::holdsWritten(const std::string& address) const {
    for (const Target& target : targets_)
        if (target.address == address) return target.resolved && target.written && current(target) == target.lastWritten;
    return false;
}

// Goes by address alone, so it is true even while the target has no control to move.
bool Routes::moves(const std::string& address) const {
    for (const Target& target : targets_)
        if (target.address == address) return true;
    return false;
}

} // namespace modulation
