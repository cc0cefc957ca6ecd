#pragma once
// One name for everything a performer can change: "/kelvane/..." addresses. They resolve to
// the panels' controls by label path, so --set, the settings file, OSC, MIDI and presets all
// reach a control through the same find.
#include <cstddef>
#include <string>
#include <vector>

#include "Instrument.h"
#include "ofxGui.h"

namespace control {

constexpr const char* addressRoot = "/kelvane/";

// The one table of names: each field slider's and each record control's address name beside
// its label.
struct AddressName {
    const char* name;
    const char* label;
};
// The control panel's sliders, in its order.
inline constexpr AddressName fieldAddresses[] = {
    {"input-mode", "Input mode"},
    {"distance", "Neighbourhood distance"},
    {"initialization", "Initialization"},
    {"transmission", "Transmission"},
    {"edge-mode", "Edge mode"},
};
// A record's controls ("/kelvane/chain/N/value"), by the catalogue's labels.
inline constexpr AddressName recordAddresses[] = {
    {"channels", "Channels"},
    {"value", "Value"},
    {"lower", "Lower"},
    {"upper", "Upper"},
    {"modulate-in-range", "Modulate in range"},
};
// The address name of a record control's label ("Value": "value"); nullptr when none.
const char* recordLeafOf(const std::string& label);
// A chain position written as plain decimal digits, at most nine of them.
bool parsePosition(const std::string& text, size_t* position);

// The label path ("Input mode", "Effect-chain/0 - XOR/Value") of a control address, or empty
// when the address names no control of the instrument as it is now.
std::string labelPathOf(const Instrument& app, const std::string& address);
// The address of a label path; empty when it has none.
std::string addressOf(const Instrument& app, const std::string& labelPath);

// A control by address or by label path; nullptr when neither names one.
ofxBaseGui* findControl(const Instrument& app, const std::string& addressOrPath);

// A value from outside (OSC, MIDI, a preset): clamped to the slider's range, rounded to the
// nearest whole number for integer sliders. False, changing nothing, for a control that is no
// slider or a value that is no finite number.
bool setClamped(ofxBaseGui* control, double value);
// The slider's value; false for a control that is no slider.
bool readValue(const ofxBaseGui* control, double* value, bool* isInteger);
// The slider's range; false for a control that is no slider.
bool readRange(const ofxBaseGui* control, double* min, double* max);

// Every slider address with its control, field first, then each record's in order.
struct AddressedControl {
    std::string address;
    ofxBaseGui* control;
};
void listControls(const Instrument& app, std::vector<AddressedControl>* out);

// The chain's record kinds by their address names: "xor", "and", ... "limit".
const char* kindAddressName(int32_t kind);
// The kind of an address name (either case); UNSET when it is none.
EffectKind kindOfAddressName(const std::string& name);

} // namespace control
