#pragma once
// One stage of the effect chain: a kind, its parameters and the channels it acts on.
#include <cstdint>
#include <string>
#include <vector>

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

// Exchanges two records whole, channel masks included. (std::swap through a temporary would
// leave the temporary's mask sharing one record's value and lose it.)
void swap(Effect& a, Effect& b) noexcept;

// The operation of one record on one sample, with its current parameter values.
int32_t applyEffect(const Effect& effect, int32_t v);
