/*
 * Reads and changes the tempo, LFOs, routes and triggers by address, and gives a knob the range
 * behind such an address. runModulationCommand chooses a handler by the name's prefix; the handler
 * checks the arguments, then reads or sets the state held in Modulation and returns a Mistake. For
 * a setting, no argument reads it and one argument sets it, with reads going out through Reply.
 * knobRange has its own list of names, so a setting added to a handler reaches knobs only when it
 * is added there too.
 */
#include "ModulationCommands.h"

#include <cmath>

#include "AddressSpace.h"
#include "ofNumberText.h"

namespace modulation {

namespace {

using control::ControlArg;
using control::Mistake;

// A text shorter than the prefix compares unequal, so no length check is needed.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isNumber(const ControlArg& arg) {
    return arg.type == ControlArg::INT || arg.type == ControlArg::FLOAT;
}

// "N/rest" with N in [first, first + count): the index from 0 and the rest.
bool splitIndex(const std::string& text, size_t first, size_t count, size_t* index, std::string* rest) {
    // "3/rate" counted from 1 gives index 2 and rest "rate"; a bare "3" gives index 2 and an empty
    // rest, which runLfo takes as a read of the LFO's value.
    const size_t slash = text.find('/');
    const std::string digits = text.substr(0, slash);
    unsigned long value = 0;
    if (digits.size() > 3 || !ofParseNumber(digits, first, first + count - 1, &value)) return false;
    *index = value - first;
    *rest = slash == std::string::npos ? "" : text.substr(slash + 1);
    return true;
}

// One finite number: none when it is, the mistake otherwise.
Mistake oneNumber(const std::vector<ControlArg>& args, double* value) {
    // *value is written only when the result is none, so callers may pass a default and keep it on
    // a mistake.
    if (args.size() != 1 || !isNumber(args[0])) return Mistake::wrongType;
    if (!std::isfinite(args[0].number)) return Mistake::notFinite;
    *value = args[0].number;
    return Mistake::none;
}

// Each method stores the answer, raises the flag and returns none, so a handler can answer a read
// in one return statement. Both pointers belong to the caller and have to be valid for any read.
struct Reply {
    ControlArg* answer;
    bool* answered;
    Mistake number(double value) const {
        *answer = ControlArg::real(value);
        *answered = true;
        return Mistake::none;
    }
    Mistake integer(long long value) const {
        *answer = ControlArg::integer(value);
        *answered = true;
        return Mistake::none;
    }
    Mistake text(const std::string& value) const {
        *answer = ControlArg::string(value);
        *answered = true;
        return Mistake::none;
    }
};

// A flag: 0 or 1 (a touch surface's float counts).
Mistake oneFlag(const std::vector<ControlArg>& args, bool* flag) {
    double value = 0;
    const Mistake mistake = oneNumber(args, &value);
    if (mistake != Mistake::none) return mistake;
    // 0.5 is refused instead of rounded, and *flag keeps its old value.
    if (value != 0 && value != 1) return Mistake::outOfRange;
    *flag = value == 1;
    return Mistake::none;
}

// An empty leaf is the tempo itself. `now` is the time of the last advance, so a tap is dated by
// the frame clock and not by the moment its message arrived.
Mistake runTempo(Tempo& tempo, double now, const std::string& leaf, const std::vector<ControlArg>& args,
                 const Reply& reply) {
    if (leaf.empty()) {
        if (args.empty()) return reply.number(tempo.bpm());
        double bpm = 0;
        const Mistake mistake = oneNumber(args, &bpm);
        // Any finite number is passed on; the range is not checked here.
        if (mistake == Mistake::none) tempo.setBpm(bpm);
        return mistake;
    }
    if (leaf == "tap") {
        // A button's release sends 0: only a press taps.
        if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0]))) return Mistake::wrongType;
        if (args.size() == 1 && args[0].number == 0) return Mistake::none;
        tempo.tap(now);
        return Mistake::none;
    }
    if (leaf == "beat") {
        if (!args.empty()) return Mistake::wrongType;
        return reply.number(tempo.beat());
    }
    if (leaf == "source") {
        if (args.empty()) return reply.text(tempoSourceName(tempo.source()));
        if (args.size() != 1 || args[0].type != ControlArg::TEXT) return Mistake::wrongType;
        TempoSource source = TempoSource::free;
        // Two refusals share one mistake: a name that is no source, and a known source that the
        // tempo does not accept.
        if (!tempoSourceOf(args[0].text, &source) || !tempo.setSource(source)) return Mistake::outOfRange;
        return Mistake::none;
    }
    if (leaf == "running") {
        if (args.empty()) return reply.integer(tempo.running() ? 1 : 0);
        bool running = false;
        const Mistake mistake = oneFlag(args, &running);
        if (mistake == Mistake::none) tempo.setRunning(running);
        return mistake;
    }
    return Mistake::unknownAddress;
}

// Settings are written straight into the LFO, so the next advance uses them. The shape can be set
// by name or by number but reads back as its number.
Mistake runLfo(Lfo& lfo, const std::string& leaf, const std::vector<ControlArg>& args, const Reply& reply) {
    LfoSettings& s = lfo.settings;
    if (leaf.empty()) {
        if (!args.empty()) return Mistake::wrongType;
        return reply.number(lfo.value());
    }
    if (leaf == "shape") {
        if (args.empty()) return reply.integer(static_cast<long long>(s.shape));
        if (args.size() != 1) return Mistake::wrongType;
        // A number becomes text so that one lookup serves both forms: 3.0 turns into "3", which is
        // saw-down, while 2.5 turns into "?", which matches no shape. The bound of 100 keeps the
        // cast to int in range.
        const std::string text = args[0].type == ControlArg::TEXT ? args[0].text
                                 : isNumber(args[0]) && args[0].number == std::trunc(args[0].number) &&
                                         std::fabs(args[0].number) < 100
                                     ? std::to_string(static_cast<int>(args[0].number))
                                     : std::string("?");
        // NaN and infinity have become "?" above; testing them before the lookup reports notFinite
        // instead of outOfRange.
        if (isNumber(args[0]) && !std::isfinite(args[0].number)) return Mistake::notFinite;
        return lfoShapeOf(text, &s.shape) ? Mistake::none : Mistake::outOfRange;
    }
    if (leaf == "beats") {
        if (args.empty()) return reply.number(s.beats);
        // Note text such as "1/8t" gives a third of a beat. The text "0" is refused as too short,
        // so going back to the rate in Hz takes the number 0.
        if (args.size() == 1 && args[0].type == ControlArg::TEXT)
            return beatsOfNoteText(args[0].text, &s.beats) ? Mistake::none : Mistake::outOfRange;
        double beats = 0;
        const Mistake mistake = oneNumber(args, &beats);
        if (mistake != Mistake::none) return mistake;
        // 0 is let through because it switches the LFO to rateHz. Other values outside the limits
        // are refused, not clamped as rate and phase are.
        if (beats != 0 && !(beats >= minBeats && beats <= maxBeats)) return Mistake::outOfRange;
        s.beats = beats;
        return Mistake::none;
    }
    // The entries point into this LFO's settings, so one loop can read or write either of them.
    struct Number {
        const char* name;
        double* value;
        double min, max;
    } numbers[] = {{"rate", &s.rateHz, minRateHz, maxRateHz}, {"phase", &s.phase, 0, 1}};
    for (const Number& n : numbers) {
        if (leaf != n.name) continue;
        if (args.empty()) return reply.number(*n.value);
        double value = 0;
        const Mistake mistake = oneNumber(args, &value);
        // A rate of 80 is stored as 50 and a phase of 1.2 as 1; the sender gets no mistake for it.
        if (mistake == Mistake::none) *n.value = std::fmin(std::fmax(value, n.min), n.max);
        return mistake;
    }
    if (leaf == "reset") {
        if (args.empty()) return reply.integer(s.resetOnBeat ? 1 : 0);
        return oneFlag(args, &s.resetOnBeat);
    }
    if (leaf == "restart") {
        // A button's release sends 0: only a press restarts.
        if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0]))) return Mistake::wrongType;
        if (args.empty() || args[0].number != 0) lfo.restart();
        return Mistake::none;
    }
    return Mistake::unknownAddress;
}

// The fixed words are tried first, and what remains has to be "N/leaf". Routes count from 0,
// unlike LFOs, which count from 1.
Mistake runRoute(Routes& routes, const Instrument& app, const std::string& rest,
                 const std::vector<ControlArg>& args, const Reply& reply) {
    if (rest == "count") {
        if (!args.empty()) return Mistake::wrongType;
        return reply.integer(static_cast<long long>(routes.list().size()));
    }
    if (rest == "add") {
        // source, target, depth [, offset]
        if (args.size() < 3 || args.size() > 4 || args[0].type != ControlArg::TEXT ||
            args[1].type != ControlArg::TEXT || !isNumber(args[2]) || (args.size() == 4 && !isNumber(args[3])))
            return Mistake::wrongType;
        // The route is filled in and checked here first, so nothing reaches the list until add is
        // called.
        Route route;
        route.target = args[1].text;
        route.depth = args[2].number;
        route.offset = args.size() == 4 ? args[3].number : 0;
        if (!std::isfinite(route.depth) || !std::isfinite(route.offset)) return Mistake::notFinite;
        if (!sourceOf(args[0].text, &route.source)) return Mistake::outOfRange;
        // The explanation stays in this function; the sender learns only outOfRange.
        std::string problem;
        return routes.add(app, route, &problem) ? Mistake::none : Mistake::outOfRange;
    }
    if (rest == "delete") {
        double position = 0;
        const Mistake mistake = oneNumber(args, &position);
        if (mistake != Mistake::none) return mistake;
        // This has to come before the cast to size_t, which is undefined for a negative or far too
        // large double. With three routes, 2 passes while 3 and 1.5 do not.
        if (position != std::trunc(position) || position < 0 || position >= static_cast<double>(routes.list().size()))
            return Mistake::outOfRange;
        routes.remove(static_cast<size_t>(position));
        return Mistake::none;
    }
    if (rest == "clear") {
        if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0]))) return Mistake::wrongType;
        // As with a tap, a button's release sends 0 and must not clear the list.
        if (args.size() == 1 && args[0].number == 0) return Mistake::none;
        routes.clear();
        return Mistake::none;
    }
    size_t i = 0;
    std::string leaf;
    if (!splitIndex(rest, 0, maxRoutes, &i, &leaf)) return Mistake::unknownAddress;
    // A number of maxRoutes or more is no address at all; one below it with no route there yet is
    // outOfRange.
    if (i >= routes.list().size()) return Mistake::outOfRange;
    const Route& route = routes.list()[i];
    if (leaf == "source" || leaf == "target") {
        // Source and target can only be read here. Pointing a route elsewhere takes a delete and
        // an add.
        if (!args.empty()) return Mistake::wrongType;
        return reply.text(leaf == "source" ? sourceAddress(route.source) : route.target);
    }
    if (leaf == "depth" || leaf == "offset") {
        if (args.empty()) return reply.number(leaf == "depth" ? route.depth : route.offset);
        double value = 0;
        const Mistake mistake = oneNumber(args, &value);
        if (mistake != Mistake::none) return mistake;
        // Any finite depth or offset is passed on, including values beyond the span knobRange
        // offers.
        if (leaf == "depth")
            routes.setDepth(i, value);
        else
            routes.setOffset(i, value);
        return Mistake::none;
    }
    return Mistake::unknownAddress;
}

// /kelvane/trigger/add EVENT N ADDRESS [ARG...], /delete N, /clear, /count, /N/event,
// /N/every, /N/address.
Mistake runTrigger(Triggers& triggers, const std::string& rest, const std::vector<ControlArg>& args,
                   const Reply& reply) {
    if (rest == "count") {
        if (!args.empty()) return Mistake::wrongType;
        return reply.integer(static_cast<long long>(triggers.list().size()));
    }
    if (rest == "add") {
        // event, every, address (, one argument: what a preset keeps)
        if (args.size() < 3 || args.size() > 4 || args[0].type != ControlArg::TEXT || !isNumber(args[1]) ||
            args[2].type != ControlArg::TEXT)
            return Mistake::wrongType;
        if (!std::isfinite(args[1].number)) return Mistake::notFinite;
        Trigger trigger;
        const std::string root = control::addressRoot;
        // In the test below, the root comparison has to stay ahead of substr: an address shorter
        // than the root would make substr throw, and the comparison stops the chain first.
        const std::string& address = args[2].text;
        // The triggers' own addresses would change the list being run.
        if (!triggerEventOf(args[0].text, &trigger.event) || args[1].number != std::trunc(args[1].number) ||
            args[1].number < 1 || args[1].number > 1024 || address.compare(0, root.size(), root) != 0 ||
            startsWith(address.substr(root.size()), "trigger"))
            return Mistake::outOfRange;
        // Exact, since the value is known to be a whole number from 1 to 1024.
        trigger.every = static_cast<long>(args[1].number);
        trigger.command.address = address;
        // Holds the fourth argument with its type, or nothing when three were given. The stored
        // command's own arguments are not checked at this point.
        trigger.command.args.assign(args.begin() + 3, args.end());
        return triggers.add(std::move(trigger)) ? Mistake::none : Mistake::outOfRange;
    }
    if (rest == "delete") {
        double position = 0;
        const Mistake mistake = oneNumber(args, &position);
        if (mistake != Mistake::none) return mistake;
        // The same check as for routes: whole and within the list before it is cast to an index.
        if (position != std::trunc(position) || position < 0 ||
            position >= static_cast<double>(triggers.list().size()))
            return Mistake::outOfRange;
        triggers.remove(static_cast<size_t>(position));
        return Mistake::none;
    }
    if (rest == "clear") {
        if (args.size() > 1 || (args.size() == 1 && !isNumber(args[0]))) return Mistake::wrongType;
        if (args.size() == 1 && args[0].number == 0) return Mistake::none;
        triggers.clear();
        return Mistake::none;
    }
    size_t i = 0;
    std::string leaf;
    if (!splitIndex(rest, 0, Triggers::maxTriggers, &i, &leaf)) return Mistake::unknownAddress;
    if (i >= triggers.list().size()) return Mistake::outOfRange;
    // A stored trigger is read-only, and this comes before the leaf is looked at, so an argument
    // gives wrongType even with an unknown leaf.
    if (!args.empty()) return Mistake::wrongType;
    const Trigger& trigger = triggers.list()[i];
    if (leaf == "event") return reply.text(triggerEventAddress(trigger.event));
    if (leaf == "every") return reply.integer(trigger.every);
    if (leaf == "address") return reply.text(trigger.command.address);
    return Mistake::unknownAddress;
}

} // namespace

// `name` comes without the root, as in "lfo/1/rate". True means the name belongs here and *mistake
// has been set, even if the command was refused; false leaves every output alone. *answered is
// only ever raised, so the caller has to clear it beforehand.
bool runModulationCommand(Modulation& modulation, const Instrument& app, const std::string& name,
                          const std::vector<ControlArg>& args, ControlArg* answer, bool* answered,
                          Mistake* mistake) {
    const Reply reply{answer, answered};
    if (name == "tempo" || startsWith(name, "tempo/")) {
        *mistake = runTempo(modulation.tempo, modulation.now(), name == "tempo" ? "" : name.substr(6), args, reply);
        return true;
    }
    // The tempo's phase, the same value the beat source has; the running beat position is at
    // "tempo/beat".
    if (name == "beat") {
        *mistake = args.empty() ? reply.number(modulation.tempo.phase()) : Mistake::wrongType;
        return true;
    }
    // These two are running counts and not entries in the source table, so they have to be caught
    // before the general "audio/" branch.
    if (name == "audio/onsets" || name == "audio/beats") {
        *mistake = !args.empty() ? Mistake::wrongType
                                 : reply.integer(name == "audio/onsets" ? modulation.audioOnsets() : modulation.audioBeats());
        return true;
    }
    if (startsWith(name, "audio/")) {
        // Reads come from the table the last advance filled, so audio set since then does not show
        // yet.
        size_t i = 0;
        if (!sourceOf(std::string(control::addressRoot) + name, &i)) *mistake = Mistake::unknownAddress;
        else *mistake = args.empty() ? reply.number(modulation.sources()[i]) : Mistake::wrongType;
        return true;
    }
    if (startsWith(name, "lfo/")) {
        // LFO numbers start at 1 in addresses: "lfo/1/rate" reaches lfos[0].
        size_t i = 0;
        std::string leaf;
        *mistake = splitIndex(name.substr(4), 1, lfoCount, &i, &leaf)
                       ? runLfo(modulation.lfos[i], leaf, args, reply)
                       : Mistake::unknownAddress;
        return true;
    }
    if (startsWith(name, "trigger/")) {
        *mistake = runTrigger(modulation.triggers, name.substr(8), args, reply);
        return true;
    }
    if (startsWith(name, "route/")) {
        *mistake = runRoute(modulation.routes, app, name.substr(6), args, reply);
        return true;
    }
    if (startsWith(name, "base/")) {
        // The performer's own value of a control, moved by routes or not.
        const std::string address = std::string(control::addressRoot) + name.substr(5);
        // First takes what the control reads now, and that stays the answer unless routes.base
        // writes over it. isInteger then decides the reply's type, with 2.5 rounded to 3.
        double value = 0;
        bool isInteger = false;
        if (!args.empty()) {
            *mistake = Mistake::wrongType;
        } else if (control::labelPathOf(app, address).empty() ||
                   !control::readValue(control::findControl(app, address), &value, &isInteger)) {
            *mistake = Mistake::unknownAddress;
        } else {
            modulation.routes.base(address, &value);
            *mistake = isInteger ? reply.integer(std::llround(value)) : reply.number(value);
        }
        return true;
    }
    return false;
}

// Gives what a knob needs to move an address: its limits, present value and whether it steps in
// whole numbers. On false, min, max and current are untouched, but *isInteger may already have
// been cleared.
bool knobRange(const Modulation& modulation, const Instrument& app, const std::string& address, double* min,
               double* max, double* current, bool* isInteger) {
    const std::string root = control::addressRoot;
    if (address.compare(0, root.size(), root) != 0) return false;
    const std::string name = address.substr(root.size());
    *isInteger = false;
    if (name == "tempo") {
        *min = Tempo::minBpm;
        *max = Tempo::maxBpm;
        *current = modulation.tempo.bpm();
        return true;
    }
    size_t i = 0;
    std::string leaf;
    if (startsWith(name, "lfo/") && splitIndex(name.substr(4), 1, lfoCount, &i, &leaf)) {
        const LfoSettings& s = modulation.lfos[i].settings;
        // Built anew on each call, so `current` is the setting as it stands. The rate stops at 10
        // here while commands accept up to 50, so a caller must be ready for a current value above
        // max.
        struct Knob {
            const char* leaf;
            double min, max, current;
            bool isInteger;
        } knobs[] = {
            {"shape", 0, static_cast<double>(LfoShape::count) - 1, static_cast<double>(s.shape), true},
            {"rate", minRateHz, 10, s.rateHz, false}, // as the panel's slider
            {"beats", 0, maxBeats, s.beats, false},
            {"phase", 0, 1, s.phase, false},
            {"reset", 0, 1, s.resetOnBeat ? 1.0 : 0.0, true},
        };
        for (const Knob& k : knobs)
            if (leaf == k.leaf) {
                *min = k.min;
                *max = k.max;
                *current = k.current;
                *isInteger = k.isInteger;
                return true;
            }
        // The name was an LFO's, so no later branch can match it.
        return false;
    }
    if (startsWith(name, "route/") && splitIndex(name.substr(6), 0, maxRoutes, &i, &leaf) &&
        i < modulation.routes.list().size() && (leaf == "depth" || leaf == "offset")) {
        const Route& route = modulation.routes.list()[i];
        // 0 to 1 stands if readRange leaves the limits alone.
        double low = 0, high = 1;
        control::readRange(control::findControl(app, route.target), &low, &high);
        // A target running from 0 to 200 gives a knob from -200 to 200, enough to sweep the whole
        // slider either way. The floor of 0.001 keeps min and max apart when a control's limits
        // are equal.
        const double span = std::fmax(high - low, 1e-3);
        *min = -span;
        *max = span;
        *current = leaf == "depth" ? route.depth : route.offset;
        return true;
    }
    return false;
}

} // namespace modulation
