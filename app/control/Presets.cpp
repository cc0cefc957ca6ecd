/*
 * Moves the instrument's state through a plain Preset value: captured from the live controls,
 * written as XML, read back, and applied. Controls are known by address and record parameters by a
 * leaf name, which a table ties to the parameter's label. Reading is strict about what it cannot
 * place but keeps numbers unclamped; clamping to a control's range happens when the preset is
 * applied. A preset is filled in aside and handed over only when the whole text has passed, so a
 * failed read leaves the caller's preset alone.
 */
#include "Presets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <pugixml.hpp>

#include "AddressSpace.h"
#include "ControlFile.h"
#include "ExamplePresets.h"
#include "ofNumberText.h"

namespace control {

namespace {

// An empty range (max below min) gives min, and so does NaN, because fmax returns its other
// operand. Integers are rounded after clamping, so the conversion stays within the range: with 0
// to 10, 12.6 gives 10 and 2.5 gives 3.
template <class T> T clampToParameter(const ofParameter<T>& p, double value) {
    const double min = p.getMin(), max = p.getMax();
    const double clamped = max < min ? min : std::fmin(std::fmax(value, min), max);
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(std::lround(clamped));
    else
        return static_cast<T>(clamped);
}

// Sets the record's parameter with this leaf name; false when the record has none.
bool setLeaf(Effect& effect, const std::string& leaf, double value) {
    // The channels parameter is a member of its own, outside intParams and the table search below,
    // so it is handled first.
    if (leaf == "channels") {
        effect.channels = clampToParameter(effect.channels, value);
        return true;
    }
    // The leaf is turned into a label, and the label is looked for among this effect's parameters.
    // If the effect lacks it, the search goes on through the table. A value out of range still
    // counts as set, after clamping.
    for (const AddressName& l : recordAddresses) {
        if (leaf != l.name) continue;
        for (ofParameter<int>& p : effect.intParams)
            if (p.getName() == l.label) {
                p = clampToParameter(p, value);
                return true;
            }
        for (ofParameter<float>& p : effect.floatParams)
            if (p.getName() == l.label) {
                p = clampToParameter(p, value);
                return true;
            }
    }
    return false;
}

// Makes the number text for preset files with to_chars, which ignores the locale, so the decimal
// sign is always a point.
std::string numberText(double value) {
    char text[64];
    // Integers as integers, floats as the shortest text that reads back as the same float.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        // The size limit above keeps this cast within long long. 3.0 is written as "3".
        const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(value)).ptr;
        return std::string(text, end);
    }
    // Going through float drops the digits a float gains when widened to double: 0.1f, held as
    // 0.10000000149, is written as "0.1".
    const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr;
    return std::string(text, end);
}

bool isFieldAddress(const std::string& address) {
    for (const AddressName& field : fieldAddresses)
        if (address == std::string(addressRoot) + field.name) return true;
    return false;
}

// Whether the address names a numeric control once the preset is applied: a field slider or a
// leaf of one of its records.
bool controlExists(const Preset& preset, const std::string& address) {
    // Field addresses are matched whole; anything else has to have the form chain/position/leaf.
    // For "chain/2/x" the rest is "2/x", so the preset needs at least three records and the third
    // one's kind needs a leaf "x". An address such as chain/count has no second slash and is
    // refused.
    if (isFieldAddress(address)) return true;
    const std::string prefix = std::string(addressRoot) + "chain/";
    if (address.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = address.substr(prefix.size());
    const size_t slash = rest.find('/');
    size_t position = 0;
    if (slash == std::string::npos || !parsePosition(rest.substr(0, slash), &position) ||
        position >= preset.chain.size())
        return false;
    // A throwaway effect of the record's kind answers which leaves exist. The 0 written to it does
    // not matter, only whether setLeaf() found a place.
    Effect probe(preset.chain[position].kind);
    return setLeaf(probe, rest.substr(slash + 1), 0);
}

} // namespace

Preset capturePreset(const Instrument& app) {
    Preset preset;
    for (const AddressName& field : fieldAddresses) {
        const std::string address = std::string(addressRoot) + field.name;
        double value = 0;
        bool isInteger = false;
        // A field whose control cannot be read is left out of the preset, not stored as 0.
        if (readValue(findControl(app, address), &value, &isInteger))
            preset.field.emplace_back(address, value);
    }
    for (const Effect& effect : app.chain()) {
        PresetRecord record;
        record.kind = static_cast<EffectKind>(effect.kind);
        // Written by hand because the loops below do not reach this parameter. The name has to
        // match the one setLeaf() tests for.
        record.values.emplace_back("channels", effect.channels.get());
        // Parameters without a leaf name have no address and are not stored.
        for (const ofParameter<int>& p : effect.intParams)
            if (const char* leaf = recordLeafOf(p.getName())) record.values.emplace_back(leaf, p.get());
        for (const ofParameter<float>& p : effect.floatParams)
            if (const char* leaf = recordLeafOf(p.getName())) record.values.emplace_back(leaf, p.get());
        preset.chain.push_back(std::move(record));
    }
    return preset;
}

// What a preset leaves out is treated in two ways: a missing field keeps its present value, while
// a missing leaf gets the default of a newly made effect, since the records are built anew.
void applyPreset(Instrument& app, const Preset& preset) {
    std::vector<Effect> chain;
    chain.reserve(preset.chain.size());
    for (const PresetRecord& record : preset.chain) {
        Effect effect(record.kind);
        // The result is ignored, so a leaf this kind does not have is skipped. presetFromXml() has
        // already refused such leaves in text it read.
        for (const auto& [leaf, value] : record.values) setLeaf(effect, leaf, value);
        chain.push_back(std::move(effect));
    }
    // The new chain is finished before the instrument is touched, and goes in as one replacement.
    app.replaceChain(std::move(chain));
    for (const auto& [address, value] : preset.field) setClamped(findControl(app, address), value);
}

std::string presetToXml(const Preset& preset) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("preset");
    for (const auto& [address, value] : preset.field) {
        pugi::xml_node node = root.append_child("control");
        node.append_attribute("address").set_value(address.c_str());
        node.append_attribute("value").set_value(numberText(value).c_str());
    }
    // The element is written even for an empty chain. Leaf names become attribute names below, so
    // they have to be valid XML names.
    pugi::xml_node chain = root.append_child("chain");
    for (const PresetRecord& record : preset.chain) {
        pugi::xml_node node = chain.append_child("record");
        node.append_attribute("kind").set_value(kindAddressName(record.kind));
        for (const auto& [leaf, value] : record.values)
            node.append_attribute(leaf.c_str()).set_value(numberText(value).c_str());
    }
    modulation::writeModulationElements(root, preset.modulation);
    return controlXmlText(document);
}

namespace {

// What a file holds beyond the format, said once per kind with how often it occurs.
struct Oddities {
    // Each counter is paired with the first case found, so a file with many oddities gives at most
    // three notes.
    size_t chains = 0;
    size_t unknownInChain = 0;
    std::string firstUnknown;
    size_t duplicates = 0;
    std::string firstDuplicate;

    // The first of each attribute name counts; a repeated one is noted and skipped.
    bool isRepeat(const pugi::xml_node node, const pugi::xml_attribute attribute, const std::string& where) {
        // Only attributes before this one are compared, so the first of a name is never a repeat.
        // A name given three times counts as two duplicates, and say() then adds "(and 1 more
        // repeated attributes)".
        for (pugi::xml_attribute earlier = node.first_attribute(); earlier != attribute;
             earlier = earlier.next_attribute()) {
            if (std::strcmp(earlier.name(), attribute.name()) != 0) continue;
            if (duplicates++ == 0) firstDuplicate = where + " gives \"" + attribute.name() + "\" twice";
            return true;
        }
        return false;
    }
    void checkAttributes(const pugi::xml_node node, const std::string& where) {
        // The result is not needed: lookup by name already takes the first attribute, so this call
        // only does the counting.
        for (const pugi::xml_attribute attribute : node.attributes()) isRepeat(node, attribute, where);
    }

    void say(std::vector<std::string>* notes) const {
        // A caller that passes no list does without the notes; the oddities do not make the read
        // fail.
        if (!notes) return;
        if (chains > 1)
            notes->push_back("it holds " + std::to_string(chains) +
                             " <chain> elements; their records are joined in order");
        if (unknownInChain > 0)
            notes->push_back("its chain holds " + std::to_string(unknownInChain) + " element" +
                             (unknownInChain > 1 ? "s" : "") + " other than <record> (<" + firstUnknown +
                             "> first), left out");
        if (duplicates > 0)
            notes->push_back(firstDuplicate + (duplicates > 1 ? " (and " + std::to_string(duplicates - 1) +
                                                                     " more repeated attributes)"
                                                               : std::string()) +
                             "; the first of each is used");
    }
};

} // namespace

bool presetFromXml(const std::string& text, Preset* preset, std::string* problem,
                   std::vector<std::string>* notes) {
    pugi::xml_document document;
    if (!parseControlXml(text, "preset", "a preset", &document, problem)) return false;
    const pugi::xml_node root = document.document_element();
    // Everything is gathered here, and *preset is assigned only after the last check.
    Preset read;
    Oddities odd;
    for (const pugi::xml_node node : root.children()) {
        if (node.type() != pugi::node_element) continue;
        const std::string name = node.name();
        if (name == "control") {
            // Done before the checks that can fail, but the notes reach the caller only if the
            // whole read succeeds.
            odd.checkAttributes(node, "a <control>");
            const std::string address = node.attribute("address").value();
            double value = 0;
            if (!isFieldAddress(address)) {
                *problem = "<control> with an unknown address \"" + address + "\"";
                return false;
            }
            if (!ofParseNumber(node.attribute("value").value(), &value)) {
                *problem = "<control> \"" + address + "\": \"value\" is not a number";
                return false;
            }
            // The value is kept as written. If an address occurs twice, both entries stay and are
            // applied in file order.
            read.field.emplace_back(address, value);
        } else if (name == "chain") {
            ++odd.chains;
            for (const pugi::xml_node item : node.children()) {
                if (item.type() != pugi::node_element) continue;
                if (std::strcmp(item.name(), "record") != 0) {
                    if (odd.unknownInChain++ == 0) odd.firstUnknown = item.name();
                    continue;
                }
                PresetRecord record;
                record.kind = kindOfAddressName(item.attribute("kind").value());
                // Tested before the probe is made, since the probe needs a real kind to know its
                // leaves.
                if (record.kind == UNSET) {
                    *problem = std::string("a record of unknown kind \"") +
                               item.attribute("kind").value() + "\"";
                    return false;
                }
                // Counted from 0 over all chain elements together, so the number agrees with the
                // position in a chain address.
                const std::string where = "record " + std::to_string(read.chain.size());
                // Leaves are tried out on this effect only to learn whether the kind has them.
                Effect probe(record.kind);
                for (const pugi::xml_attribute attribute : item.attributes()) {
                    const std::string leaf = attribute.name();
                    // isRepeat() comes first so that a repeated "kind" is noted as well. The kind
                    // itself was read above and is no leaf.
                    if (odd.isRepeat(item, attribute, where) || leaf == "kind") continue;
                    double value = 0;
                    if (!ofParseNumber(attribute.value(), &value)) {
                        *problem = where + ": \"" + leaf + "\" is not a number";
                        return false;
                    }
                    if (!setLeaf(probe, leaf, value)) {
                        *problem = where + " (" + kindAddressName(record.kind) + ") has no \"" + leaf + "\"";
                        return false;
                    }
                    // The number from the file is stored, not the clamped one the probe now holds.
                    record.values.emplace_back(leaf, value);
                }
                read.chain.push_back(std::move(record));
            }
        } else {
            // Other elements are offered to the modulation reader. A damaged one fails with the
            // reason that reader gives, while one it does not claim is unknown to the whole
            // format.
            const modulation::ElementRead element =
                modulation::readModulationElement(node, &read.modulation, problem);
            if (element == modulation::ElementRead::damaged) return false;
            if (element == modulation::ElementRead::notOurs) {
                *problem = "unknown element <" + name + ">";
                return false;
            }
        }
    }
    // Routes are checked after the loop because a route may stand before the chain it points into.
    // A route to record 2 is good only once three records have been read.
    for (const modulation::Route& route : read.modulation.routes)
        if (!controlExists(read, route.target)) {
            *problem = "a route to \"" + route.target + "\", which is no control of this preset";
            return false;
        }
    odd.say(notes);
    *preset = std::move(read);
    return true;
}

// Slot 3 lies at presets/3.xml under the data folder. Nothing is created or checked here.
std::string presetPath(const std::string& dataFolder, int slot) {
    return (std::filesystem::path(dataFolder) / "presets" / (std::to_string(slot) + ".xml")).string();
}

SlotState presetSlotState(const std::string& dataFolder, int slot) {
    // With an error code the status call does not throw. A check that fails for some reason other
    // than a missing path, such as denied access, gives another type than not_found, so the slot
    // counts as the performer's own.
    std::error_code error;
    // A link or anything else in the slot's place is the performer's: never hidden by an example.
    if (std::filesystem::symlink_status(presetPath(dataFolder, slot), error).type() != std::filesystem::file_type::not_found)
        return SlotState::own;
    // Slots count from 1, so the lower bound is tested before the cast to an unsigned type; a
    // negative slot would otherwise turn into a huge number.
    if (slot >= 1 && static_cast<size_t>(slot) <= examplePresetCount) return SlotState::example;
    return SlotState::empty;
}

bool readPresetFile(const std::string& path, Preset* preset, std::string* problem,
                    std::vector<std::string>* notes) {
    std::string text;
    // A file that cannot be read keeps the reader's own message; only text that was read but
    // refused is called damaged.
    if (!readControlFile(path, "a preset", &text, problem)) return false;
    if (!presetFromXml(text, preset, problem, notes)) {
        *problem = path + " is damaged: " + *problem;
        return false;
    }
    return true;
}

bool writePresetFile(const std::string& path, const Preset& preset, std::string* problem) {
    // The XML text is complete before the write begins.
    return writeControlFile(path, "a preset", presetToXml(preset), problem);
}

} // namespace control
