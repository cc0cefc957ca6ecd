/*
 * Translates between the addresses used for control and the label paths of the panel, and reads or
 * sets the sliders found that way. Both directions go through the same two tables, fieldAddresses
 * for the fixed controls and recordAddresses for those of one effect in the chain. A chain address
 * carries only a position, while a label path carries the position and the effect's name, so the
 * translation depends on the chain as it stands at the call. Lookups that fail give an empty
 * string, null or false.
 */
#include "AddressSpace.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "ofNumberText.h"

namespace control {

namespace {

constexpr const char* chainLabel = "Effect-chain";

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The caller checks the position first, as the chain is indexed without a test.
std::string recordLabel(const Instrument& app, size_t position) {
    return std::to_string(position) + " - " + app.chain()[position].name;
}

bool hasParameter(const Effect& effect, const char* label) {
    if (effect.channels.getName() == label) return true;
    for (const ofParameter<int>& p : effect.intParams)
        if (p.getName() == label) return true;
    for (const ofParameter<float>& p : effect.floatParams)
        if (p.getName() == label) return true;
    return false;
}

// Null when the control is no slider of this type, which is how the functions below choose between
// whole and fractional values.
template <class T> ofxSlider<T>* sliderOf(ofxBaseGui* control) {
    return dynamic_cast<ofxSlider<T>*>(control);
}

} // namespace

bool parsePosition(const std::string& text, size_t* position) {
    unsigned long value = 0;
    // At most nine characters, so the largest number is 999999999, which fits a 32-bit unsigned
    // long. On failure *position is left as it was.
    if (text.size() > 9 || !ofParseNumber(text, &value)) return false;
    *position = value;
    return true;
}

const char* recordLeafOf(const std::string& label) {
    for (const AddressName& leaf : recordAddresses)
        if (label == leaf.label) return leaf.name;
    return nullptr;
}

std::string labelPathOf(const Instrument& app, const std::string& address) {
    if (!startsWith(address, addressRoot)) return {};
    const std::string rest = address.substr(std::strlen(addressRoot));
    for (const AddressName& field : fieldAddresses)
        if (rest == field.name) return field.label;
    if (!startsWith(rest, "chain/")) return {};
    // Drops the six characters of "chain/", so that "chain/2/x" leaves "2/x": position 2 and leaf
    // "x".
    const std::string record = rest.substr(6);
    const size_t slash = record.find('/');
    size_t position = 0;
    if (slash == std::string::npos || !parsePosition(record.substr(0, slash), &position) ||
        position >= app.chain().size())
        return {};
    const std::string leaf = record.substr(slash + 1);
    for (const AddressName& field : recordAddresses)
        if (leaf == field.name && hasParameter(app.chain()[position], field.label))
            return std::string(chainLabel) + "/" + recordLabel(app, position) + "/" + field.label;
    return {};
}

std::string addressOf(const Instrument& app, const std::string& labelPath) {
    for (const AddressName& field : fieldAddresses)
        if (labelPath == field.label) return std::string(addressRoot) + field.name;
    const std::string prefix = std::string(chainLabel) + "/";
    if (!startsWith(labelPath, prefix.c_str())) return {};
    const std::string record = labelPath.substr(prefix.size());
    const size_t slash = record.find('/');
    if (slash == std::string::npos) return {};
    const std::string group = record.substr(0, slash);
    // The first dash ends the number, so an effect's name may hold one of its own.
    const size_t dash = group.find(" - ");
    size_t position = 0;
    // The whole group must equal the present label. A path noted before the chain changed, with
    // another effect's name at that position, then gives an empty string instead of reaching the
    // wrong effect.
    if (dash == std::string::npos || !parsePosition(group.substr(0, dash), &position) ||
        position >= app.chain().size() || group != recordLabel(app, position))
        return {};
    const std::string leaf = record.substr(slash + 1);
    for (const AddressName& field : recordAddresses)
        if (leaf == field.label)
            return std::string(addressRoot) + "chain/" + std::to_string(position) + "/" + field.name;
    return {};
}

ofxBaseGui* findControl(const Instrument& app, const std::string& addressOrPath) {
    // Text that does not translate as an address is taken for a label path and looked up as it
    // stands, so callers may pass either form.
    const std::string address = labelPathOf(app, addressOrPath);
    const std::string& path = address.empty() ? addressOrPath : address;
    return app.findPanelControl(path);
}

bool setClamped(ofxBaseGui* control, double value) {
    // NaN and infinities are refused here, before the clamp could turn an infinity into an end of
    // the range.
    if (!std::isfinite(value)) return false;
    if (auto* slider = sliderOf<int>(control)) {
        const double min = slider->getMin(), max = slider->getMax();
        // Clamped before rounding, so the result fits an int: in a range of 0 to 8, 12.7 gives 8
        // and 3.5 gives 4. A reversed range gives its minimum.
        const double clamped = max < min ? min : std::fmin(std::fmax(value, min), max);
        slider->setFromUser(static_cast<int>(std::lround(clamped)));
        return true;
    }
    if (auto* slider = sliderOf<float>(control)) {
        const double min = slider->getMin(), max = slider->getMax();
        const double clamped = max < min ? min : std::fmin(std::fmax(value, min), max);
        slider->setFromUser(static_cast<float>(clamped));
        return true;
    }
    return false;
}

bool readValue(const ofxBaseGui* control, double* value, bool* isInteger) {
    // The cast only lets sliderOf be shared with setClamped; the control is not changed.
    auto* base = const_cast<ofxBaseGui*>(control);
    if (auto* slider = sliderOf<int>(base)) {
        *value = static_cast<int>(*slider);
        *isInteger = true;
        return true;
    }
    if (auto* slider = sliderOf<float>(base)) {
        *value = static_cast<float>(*slider);
        *isInteger = false;
        return true;
    }
    return false;
}

bool readRange(const ofxBaseGui* control, double* min, double* max) {
    auto* base = const_cast<ofxBaseGui*>(control);
    if (auto* slider = sliderOf<int>(base)) {
        *min = slider->getMin();
        *max = slider->getMax();
        return true;
    }
    if (auto* slider = sliderOf<float>(base)) {
        *min = slider->getMin();
        *max = slider->getMax();
        return true;
    }
    return false;
}

// The fixed fields come first, then the chain in order of position. Addresses without a control on
// the panel, such as a parameter the effect lacks, are left out.
void listControls(const Instrument& app, std::vector<AddressedControl>* out) {
    out->clear();
    for (const AddressName& field : fieldAddresses) {
        const std::string address = std::string(addressRoot) + field.name;
        if (ofxBaseGui* control = findControl(app, address)) out->push_back({address, control});
    }
    for (size_t i = 0; i < app.chain().size(); ++i) {
        for (const AddressName& field : recordAddresses) {
            const std::string address =
                std::string(addressRoot) + "chain/" + std::to_string(i) + "/" + field.name;
            if (ofxBaseGui* control = findControl(app, address)) out->push_back({address, control});
        }
    }
}

const char* kindAddressName(int32_t kind) {
    const EffectKindRow* row = catalogueRowOf(kind);
    return row ? row->addressName : "";
}

EffectKind kindOfAddressName(const std::string& name) {
    std::string lower = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold for bytes outside ASCII.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the given name is lowered, so the catalogue's names have to be in lower case to match.
    for (const EffectKindRow& row : effectCatalogue())
        if (lower == row.addressName) return row.kind;
    return UNSET;
}

} // namespace control
