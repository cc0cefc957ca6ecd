#pragma once
// Which controller message moves which address. On disk:
//
//   <midi-map>
//     <cc channel="1" number="7" address="/kelvane/distance"/>
//     <note channel="1" number="36" address="/kelvane/add" value="xor"/>
//   </midi-map>
//
// A CC's 0..127 spans the slider's range; a note-on sends its value (or 1) to its address.
#include <string>
#include <vector>

namespace control {

struct MidiBinding {
    enum Kind { cc, note } kind = cc;
    int channel = 1; // 1..16
    int number = 0;  // 0..127
    std::string address;
    std::string value; // a note's argument (or a CC's, on a command); empty: none given

    // Soft takeover: a knob moves its control only once it has met the control's value.
    bool pickedUp = true;
    int lastCc = -1;
};

class MidiMap {
  public:
    // The binding for this message, or nullptr.
    MidiBinding* find(MidiBinding::Kind kind, int channel, int number);
    // Adds the binding, replacing one for the same message.
    void bind(const MidiBinding& binding);
    // After a recall: every knob has to meet its control again before it moves it.
    void dropKnobs();

    const std::vector<MidiBinding>& bindings() const { return bindings_; }

    std::string toXml() const;
    // False with one line in *problem; the map is then untouched.
    bool fromXml(const std::string& text, std::string* problem);
    bool load(const std::string& path, std::string* problem);
    bool save(const std::string& path, std::string* problem) const;

  private:
    std::vector<MidiBinding> bindings_;
};

} // namespace control
