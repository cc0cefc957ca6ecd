/*
 * Finds a binding's address by comparing successive looks at the instrument, and joins it with a
 * message identity handed in separately. arm() has to come first: it clears both halves and takes
 * the baseline that look() compares against. The first address found is then held until arm() or
 * setTarget() replaces it, and binding() puts the two halves together.
 */
#include "MidiLearn.h"

#include <cctype>
#include <charconv>

#include "AddressSpace.h"

namespace control {

void MidiLearn::arm(const Instrument& app) {
    armed_ = true;
    target_.clear();
    targetValue_.clear();
    hasSource_ = false;
    watch_.look(app, &changes_); // what is there now is no touch
    lastCount_ = app.chain().size();
}

void MidiLearn::look(const Instrument& app, const std::function<bool(const std::string&)>& byRoutes) {
    if (!armed_) return;
    // The old length is kept before lastCount_ moves on. Both baselines advance even when a target
    // is already held.
    const size_t countBefore = lastCount_;
    lastCount_ = app.chain().size();
    watch_.look(app, &changes_);
    if (!target_.empty()) return;
    for (const ChangeWatch::Change& change : changes_) {
        const bool isCount = *change.address == std::string(addressRoot) + "chain/count";
        // In a look where the shape changed, slider changes are passed over, so only the count
        // address can give a target.
        if (watch_.shapeChanged()) {
            // An add button grew the chain by its kind; other chain edits teach nothing.
            if (isCount && app.chain().size() == countBefore + 1) {
                std::string kind = kindAddressName(app.chain().back().kind);
                target_ = std::string(addressRoot) + "add";
                targetValue_ = kind;
                return;
            }
            continue;
        }
        if (change.isSlider && !(byRoutes && byRoutes(*change.address))) {
            target_ = *change.address;
            targetValue_.clear();
            return;
        }
    }
}

void MidiLearn::setTarget(const std::string& address, const std::string& value) {
    target_ = address;
    targetValue_ = value;
}

void MidiLearn::setSource(MidiBinding::Kind kind, int channel, int number) {
    source_.kind = kind;
    source_.channel = channel;
    source_.number = number;
    hasSource_ = true;
}

MidiBinding MidiLearn::binding(const Instrument& app) const {
    MidiBinding binding = source_;
    binding.address = target_;
    binding.value = targetValue_;
    binding.pickedUp = true;
    binding.lastCc = -1;
    double value = 0;
    bool isInteger = false;
    // Only a note without an argument takes the control's value, read when binding() is called and
    // not when the slider was touched. An integer 3 becomes "3", a float 0.5 becomes "0.5".
    if (binding.kind == MidiBinding::note && binding.value.empty() &&
        readValue(findControl(app, target_), &value, &isInteger)) {
        char text[64];
        const auto end = isInteger ? std::to_chars(text, text + sizeof text, static_cast<long long>(value)).ptr
                                   : std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr;
        binding.value.assign(text, end);
    }
    return binding;
}

} // namespace control
