/*
 * Keeps a flat list of bindings, looked up by kind, channel and number together, and turns it into
 * XML and back. Reading checks every element into a separate list and swaps it in at the end, so a
 * bad element costs the whole file but not the bindings in use. The file functions only add the
 * path handling around the same two conversions.
 */
#include "MidiMap.h"

#include <cstring>

#include <pugixml.hpp>

#include "AddressSpace.h"
#include "ControlFile.h"
#include "ofNumberText.h"

namespace control {

MidiBinding* MidiMap::find(MidiBinding::Kind kind, int channel, int number) {
    for (MidiBinding& binding : bindings_)
        if (binding.kind == kind && binding.channel == channel && binding.number == number)
            return &binding;
    return nullptr;
}

void MidiMap::bind(const MidiBinding& binding) {
    // A replaced binding keeps its place in the list, and so its place in the saved file. The
    // whole record is overwritten, the takeover state included.
    if (MidiBinding* old = find(binding.kind, binding.channel, binding.number)) {
        *old = binding;
        return;
    }
    bindings_.push_back(binding);
}

void MidiMap::dropKnobs() {
    for (MidiBinding& binding : bindings_) {
        // Notes keep their state, since soft takeover concerns only knobs. Clearing lastCc as well
        // makes a knob start afresh, with no earlier position to compare with.
        if (binding.kind != MidiBinding::cc) continue;
        binding.pickedUp = false;
        binding.lastCc = -1;
    }
}

std::string MidiMap::toXml() const {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("midi-map");
    // The takeover state is not written, so bindings read back start with the defaults of
    // MidiBinding.
    for (const MidiBinding& binding : bindings_) {
        pugi::xml_node node = root.append_child(binding.kind == MidiBinding::cc ? "cc" : "note");
        node.append_attribute("channel").set_value(binding.channel);
        node.append_attribute("number").set_value(binding.number);
        node.append_attribute("address").set_value(binding.address.c_str());
        if (!binding.value.empty()) node.append_attribute("value").set_value(binding.value.c_str());
    }
    return controlXmlText(document);
}

bool MidiMap::fromXml(const std::string& text, std::string* problem) {
    pugi::xml_document document;
    if (!parseControlXml(text, "midi-map", "a MIDI map", &document, problem)) return false;
    const pugi::xml_node root = document.document_element();
    std::vector<MidiBinding> read;
    for (const pugi::xml_node node : root.children()) {
        if (node.type() != pugi::node_element) continue;
        const std::string name = node.name();
        MidiBinding binding;
        if (name == "cc") {
            binding.kind = MidiBinding::cc;
        } else if (name == "note") {
            binding.kind = MidiBinding::note;
        } else {
            *problem = "unknown element <" + name + ">";
            return false;
        }
        // The position counts from 1 over both kinds together: a note after two cc elements is
        // reported as "<note> 3".
        const std::string where = "<" + name + "> " + std::to_string(read.size() + 1);
        if (!ofParseNumber(node.attribute("channel").value(), 1, 16, &binding.channel)) {
            *problem = where + ": channel is not 1 to 16";
            return false;
        }
        if (!ofParseNumber(node.attribute("number").value(), 0, 127, &binding.number)) {
            *problem = where + ": number is not 0 to 127";
            return false;
        }
        binding.address = node.attribute("address").value();
        // Only the prefix is checked here; whether a control exists at the address is not looked
        // up. A missing address attribute reads as empty text and is refused too.
        if (binding.address.compare(0, std::strlen(addressRoot), addressRoot) != 0) {
            *problem = where + ": \"" + binding.address + "\" is no /kelvane/ address";
            return false;
        }
        binding.value = node.attribute("value").value();
        read.push_back(binding);
    }
    bindings_ = std::move(read);
    return true;
}

bool MidiMap::load(const std::string& path, std::string* problem) {
    std::string text;
    if (!readControlFile(path, "a MIDI map", &text, problem)) return false;
    // fromXml() has put its reason in *problem, and the path is set in front of it.
    if (!fromXml(text, problem)) {
        *problem = path + " is damaged: " + *problem;
        return false;
    }
    return true;
}

bool MidiMap::save(const std::string& path, std::string* problem) const {
    return writeControlFile(path, "a MIDI map", toXml(), problem);
}

} // namespace control
