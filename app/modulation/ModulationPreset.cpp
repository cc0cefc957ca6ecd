/*
 * Carries the modulation between its running state, a PresetModulation and the XML elements of a
 * preset. Reading goes element by element: readModulationElement picks a reader by the element's
 * name, and the reader checks everything before it adds its result, so a damaged element adds
 * nothing while those read earlier stay. Writing produces the same elements and attributes that
 * the readers accept. captureModulation and applyModulation join the PresetModulation to the
 * running modulation, and no reader touches the latter.
 */
#include "ModulationPreset.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <pugixml.hpp>

#include "AddressSpace.h"
#include "Modulation.h"
#include "ofNumberText.h"

namespace modulation {

namespace {

// The shortest text that reads back as the same double, whatever the locale, so saving and loading
// again does not shift a value.
std::string numberText(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Every attribute must be one of `known`; a number one must be a finite number.
bool readNumber(const pugi::xml_node& node, const char* name, double* value, bool required,
                std::string* problem) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        if (required) *problem = std::string("<") + node.name() + "> without \"" + name + "\"";
        // An optional attribute that is left out counts as success and leaves *value alone, so the
        // default the caller put there stands.
        return !required;
    }
    if (!ofParseNumber(attribute.value(), value)) {
        *problem = std::string("<") + node.name() + "> \"" + name + "\" is not a number";
        return false;
    }
    return true;
}

// Refuses a misspelt attribute, which would otherwise go unnoticed while its default was used.
// Names must match exactly, including case.
bool onlyKnownAttributes(const pugi::xml_node& node, std::initializer_list<const char*> known,
                         std::string* problem) {
    for (const pugi::xml_attribute attribute : node.attributes()) {
        bool found = false;
        for (const char* name : known) found = found || std::strcmp(attribute.name(), name) == 0;
        if (!found) {
            *problem = std::string("<") + node.name() + "> has no \"" + attribute.name() + "\"";
            return false;
        }
    }
    return true;
}

// Only the number is required; the other attributes fall back to the defaults of LfoSettings. A
// wrong number or shape makes the element damaged, while a rate, beats or phase out of range is
// brought to the nearest limit.
bool readLfo(const pugi::xml_node& node, PresetModulation* out, std::string* problem) {
    if (!onlyKnownAttributes(node, {"number", "shape", "rate", "beats", "phase", "reset"}, problem)) return false;
    double number = 0, reset = 0;
    LfoSettings s;
    if (!readNumber(node, "number", &number, true, problem)) return false;
    // The number must be whole before it is cast to an index: 2.5 would otherwise be cut to 2 and
    // set the wrong LFO.
    if (number != std::trunc(number) || number < 1 || number > static_cast<double>(lfoCount)) {
        *problem = "<lfo> number " + numberText(number) + " is not 1 to " + std::to_string(lfoCount);
        return false;
    }
    if (node.attribute("shape") && !lfoShapeOf(node.attribute("shape").value(), &s.shape)) {
        *problem = std::string("<lfo> of unknown shape \"") + node.attribute("shape").value() + "\"";
        return false;
    }
    if (!readNumber(node, "rate", &s.rateHz, false, problem) || !readNumber(node, "beats", &s.beats, false, problem) ||
        !readNumber(node, "phase", &s.phase, false, problem) || !readNumber(node, "reset", &reset, false, problem))
        return false;
    s.rateHz = std::fmin(std::fmax(s.rateHz, minRateHz), maxRateHz);
    s.phase = std::fmin(std::fmax(s.phase, 0.0), 1.0);
    // Zero is kept out of the limits because it means that the LFO runs by its rate in Hz; the
    // limits would turn it into minBeats. A negative value does become minBeats.
    if (s.beats != 0) s.beats = std::fmin(std::fmax(s.beats, minBeats), maxBeats);
    s.resetOnBeat = reset != 0;
    // Numbers count from 1 in the XML and from 0 in the program: number 3 is stored as index 2. If
    // a number appears twice both entries are kept, and the later one wins when they are applied
    // in order.
    out->lfos.emplace_back(static_cast<size_t>(number) - 1, s);
    return true;
}

// Source and depth have to be usable, while a missing offset keeps the default of Route. A missing
// source attribute reads as empty text and goes through the same check as a wrong one.
bool readRoute(const pugi::xml_node& node, PresetModulation* out, std::string* problem) {
    if (!onlyKnownAttributes(node, {"source", "address", "depth", "offset"}, problem)) return false;
    Route route;
    if (!sourceOf(node.attribute("source").value(), &route.source)) {
        *problem = std::string("<route> from an unknown source \"") + node.attribute("source").value() + "\"";
        return false;
    }
    route.target = node.attribute("address").value();
    if (!readNumber(node, "depth", &route.depth, true, problem) ||
        !readNumber(node, "offset", &route.offset, false, problem))
        return false;
    // Tested before adding, so the list never grows past maxRoutes; the element that would exceed
    // it is reported as damaged.
    if (out->routes.size() >= maxRoutes) {
        *problem = "more than " + std::to_string(maxRoutes) + " routes";
        return false;
    }
    out->routes.push_back(route);
    return true;
}

// A command's one argument as text: a whole number, a number, or text.
std::string argText(const control::ControlArg& arg) {
    return arg.type == control::ControlArg::TEXT ? arg.text : numberText(arg.number);
}

// The XML does not record an argument's type, so it is worked out from the text: "3" and "3.0"
// give the integer 3, "0.5" a real number, and what does not parse as a number stays text. The
// size limit keeps the cast within the range of long long; larger whole numbers are passed as
// real.
control::ControlArg argOfText(const std::string& text) {
    double number = 0;
    if (ofParseNumber(text, &number))
        return number == std::trunc(number) && std::fabs(number) < 1e15 ? control::ControlArg::integer(static_cast<long long>(number))
                                                                         : control::ControlArg::real(number);
    return control::ControlArg::string(text);
}

// Event and address must be given; without "every" the trigger runs at each event, and without
// "arg" its command has no argument.
bool readTrigger(const pugi::xml_node& node, PresetModulation* out, std::string* problem) {
    if (!onlyKnownAttributes(node, {"event", "every", "address", "arg"}, problem)) return false;
    Trigger trigger;
    if (!triggerEventOf(node.attribute("event").value(), &trigger.event)) {
        *problem = std::string("<trigger> on an unknown event \"") + node.attribute("event").value() + "\"";
        return false;
    }
    double every = 1;
    if (!readNumber(node, "every", &every, false, problem)) return false;
    const std::string address = node.attribute("address").value();
    const std::string root = control::addressRoot;
    // A trigger may not address the triggers themselves: whatever starts with "trigger" after the
    // root is refused. The root is tested first because compare throws when its start lies beyond
    // the end of the address, and an address that begins with the root is long enough. The count
    // must be a whole number from 1 to 1024.
    if (every != std::trunc(every) || every < 1 || every > 1024 || address.compare(0, root.size(), root) != 0 ||
        address.compare(root.size(), 7, "trigger") == 0) {
        *problem = "<trigger> every " + numberText(every) + " to \"" + address + "\" cannot run";
        return false;
    }
    if (out->triggers.size() >= Triggers::maxTriggers) {
        *problem = "more than " + std::to_string(Triggers::maxTriggers) + " triggers";
        return false;
    }
    trigger.every = static_cast<long>(every);
    trigger.command.address = address;
    if (node.attribute("arg")) trigger.command.args.push_back(argOfText(node.attribute("arg").value()));
    out->triggers.push_back(std::move(trigger));
    return true;
}

} // namespace

// For an element of another name it returns notOurs and leaves both *out and *problem alone, so
// the caller can offer the element elsewhere. *problem is filled only for a damaged one.
ElementRead readModulationElement(const pugi::xml_node& node, PresetModulation* out, std::string* problem) {
    const std::string name = node.name();
    bool ok = false;
    if (name == "lfo") {
        ok = readLfo(node, out, problem);
    } else if (name == "route") {
        ok = readRoute(node, out, problem);
    } else if (name == "trigger") {
        ok = readTrigger(node, out, problem);
    } else if (name == "tempo") {
        double bpm = 0;
        ok = onlyKnownAttributes(node, {"bpm"}, problem) && readNumber(node, "bpm", &bpm, true, problem);
        // Set only after both checks passed, so an absent bpm still means that the preset says
        // nothing about the tempo.
        if (ok) out->bpm = bpm;
    } else {
        return ElementRead::notOurs;
    }
    return ok ? ElementRead::read : ElementRead::damaged;
}

// Appends to root without removing what is there. The tempo is written only when the preset holds
// one, and the LFO index is raised by 1 to undo what readLfo subtracts.
void writeModulationElements(pugi::xml_node& root, const PresetModulation& preset) {
    if (preset.bpm) root.append_child("tempo").append_attribute("bpm").set_value(numberText(*preset.bpm).c_str());
    for (const auto& [index, s] : preset.lfos) {
        pugi::xml_node node = root.append_child("lfo");
        node.append_attribute("number").set_value(std::to_string(index + 1).c_str());
        node.append_attribute("shape").set_value(lfoShapeName(s.shape));
        node.append_attribute("rate").set_value(numberText(s.rateHz).c_str());
        node.append_attribute("beats").set_value(numberText(s.beats).c_str());
        node.append_attribute("phase").set_value(numberText(s.phase).c_str());
        node.append_attribute("reset").set_value(s.resetOnBeat ? "1" : "0");
    }
    for (const Route& route : preset.routes) {
        pugi::xml_node node = root.append_child("route");
        node.append_attribute("source").set_value(sourceAddress(route.source).c_str());
        node.append_attribute("address").set_value(route.target.c_str());
        node.append_attribute("depth").set_value(numberText(route.depth).c_str());
        node.append_attribute("offset").set_value(numberText(route.offset).c_str());
    }
    for (const Trigger& trigger : preset.triggers) {
        pugi::xml_node node = root.append_child("trigger");
        node.append_attribute("event").set_value(triggerEventAddress(trigger.event).c_str());
        node.append_attribute("every").set_value(std::to_string(trigger.every).c_str());
        node.append_attribute("address").set_value(trigger.command.address.c_str());
        if (!trigger.command.args.empty()) node.append_attribute("arg").set_value(argText(trigger.command.args[0]).c_str());
    }
}

// Takes all routes and triggers, but only the LFOs that a route follows or whose settings are no
// longer the default. The tempo is kept only when a route depends on the beat, directly or through
// an LFO timed in beats.
PresetModulation captureModulation(const Modulation& modulation) {
    PresetModulation preset;
    preset.routes = modulation.routes.list();
    preset.triggers = modulation.triggers.list();
    bool beatMatters = false;
    for (size_t i = 0; i < lfoCount; ++i) {
        bool followed = false;
        // Sources below lfoCount are the LFOs, so a route's source can be compared with the LFO's
        // index.
        for (const Route& route : preset.routes) followed = followed || route.source == i;
        const LfoSettings& s = modulation.lfos[i].settings;
        // An LFO set to 4 beats that no route follows is still stored, but does not by itself
        // bring the tempo into the preset.
        if (followed && s.beats > 0) beatMatters = true;
        if (followed || !modulation.lfoIsDefault(i)) preset.lfos.emplace_back(i, s);
    }
    for (const Route& route : preset.routes) beatMatters = beatMatters || followsBeat(route.source);
    if (beatMatters) preset.bpm = modulation.tempo.bpm();
    return preset;
}

// What the preset leaves out is treated differently by kind: tempo and LFOs that are not named
// keep their present values, and routes are replaced even by an empty list. Each LFO index must be
// below lfoCount, which readLfo and captureModulation both ensure.
void applyModulation(Modulation& modulation, const PresetModulation& preset) {
    if (preset.bpm) modulation.tempo.setBpm(*preset.bpm);
    for (const auto& [index, s] : preset.lfos) modulation.lfos[index].settings = s;
    modulation.routes.replace(preset.routes);
    // A preset without triggers leaves the present ones in place.
    if (!preset.triggers.empty()) modulation.triggers.replace(preset.triggers);
}

} // namespace modulation
