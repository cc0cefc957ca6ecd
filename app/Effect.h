#pragma once
// One stage of the effect chain: a kind, its parameters and the channels it acts on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SampleArithmetic.h"
#include "ofParameter.h"

enum EffectKind : int32_t {
    XOR = 0,
    AND = 1,
    OR = 2,
    ROLL = 3,
    MODULATE = 4,
    MULTIPLY = 5,
    MOD = 6,
    LIMIT = 7,
    UNSET = 9,
};

// The catalogue: one row per kind, everything the instrument says and offers of it. Adding a
// kind is its enumerator, its row here (Effect.cpp) and its sample step (applyEffectStep).
struct EffectParameterRow {
    const char* label;
    int value, min, max;
};
struct EffectKindRow {
    EffectKind kind;
    const char* name;        // the record's name in the chain panel ("0 - XOR")
    const char* addressName; // "/kelvane/add xor", a preset's kind="xor"
    char key;                // the letter key that appends it (either case)
    const char* buttonLabel; // its add button on the control panel
    std::vector<EffectParameterRow> intParams;
    bool hasFloat; // one float "Value" (MULTIPLY's factor)
};
// In the order of the control panel's add buttons.
const std::vector<EffectKindRow>& effectCatalogue();
// The row of a kind; nullptr for a code that is none.
const EffectKindRow* catalogueRowOf(int32_t kind);

class Effect {
  public:
    std::string name;
    std::vector<ofParameter<int>> intParams;
    std::vector<ofParameter<float>> floatParams;
    ofParameter<int> channels{"Channels", 7, 0, 7};
    int32_t kind = UNSET;

    Effect() = default;
    // A catalogue record of the kind, parameters at their defaults.
    explicit Effect(EffectKind kind);

    // Copies share every parameter's value with the source (a slider on the copy edits it).
    Effect(const Effect&) = default;
    // Moving takes the parameter objects along; the channel mask keeps sharing its value.
    Effect(Effect&&) = default;
    // Moving onto a record: the source's parameter objects, and its channel-mask value.
    Effect& operator=(Effect&&) = default;
    Effect& operator=(const Effect&) = default;
};

// The most records a chain holds: a chain edit runs the chain over 768 table entries (a
// modulated chain every frame) and rebuilds a panel group per record, so a bounded chain keeps
// both bounded.
constexpr size_t effectChainLimit = 1000;

// Exchanges two records whole, channel masks included. (std::swap through a temporary would
// leave the temporary's mask sharing one record's value and lose it.)
void swap(Effect& a, Effect& b) noexcept;

// One record's operation with its parameter values read once, for passes over many samples.
// A record that changes nothing (unset, or unknown kind, or parameters missing) has kind UNSET.
struct EffectStep {
    int32_t kind = UNSET;
    int32_t value = 0;    // the operand; LIMIT's lower bound
    int32_t upper = 0;    // LIMIT only
    int32_t modulate = 0; // LIMIT only
    float factor = 0.0f;  // MULTIPLY only
};

EffectStep effectStep(const Effect& effect);

// The operation of one step on each of n samples, in place. The kind is chosen once for all
// of them, which lets the loops vectorise.
inline void applyEffectStep(const EffectStep& step, int32_t* samples, size_t n) {
    auto each = [samples, n](auto op) {
        for (size_t i = 0; i < n; ++i)
            samples[i] = op(samples[i]);
    };
    const int32_t value = step.value;
    switch (step.kind) {
    case XOR: each([value](int32_t v) { return v ^ value; }); break;
    case AND: each([value](int32_t v) { return v & value; }); break;
    case OR: each([value](int32_t v) { return v | value; }); break;
    case ROLL: each([value](int32_t v) { return rollLowByte(v, value); }); break;
    case MODULATE: each([value](int32_t v) { return wrapAdd(v, value); }); break;
    case MULTIPLY: {
        const float factor = step.factor;
        each([factor](int32_t v) { return truncateToInt32(static_cast<float>(v) * factor); });
        break;
    }
    // A divisor of 0 leaves the sample as it is; -1 gives 0 (see safeRemainder).
    case MOD: each([value](int32_t v) { return safeRemainder(v, value); }); break;
    case LIMIT: {
        const int32_t upper = step.upper, modulate = step.modulate;
        each([value, upper, modulate](int32_t v) { return limitSample(v, value, upper, modulate); });
        break;
    }
    default: break;
    }
}

// The operation of one step on one sample.
inline int32_t applyEffectStep(const EffectStep& step, int32_t v) {
    applyEffectStep(step, &v, 1);
    return v;
}

// The operation of one record on one sample, with its current parameter values.
int32_t applyEffect(const Effect& effect, int32_t v);
