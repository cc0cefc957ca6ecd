#include "Effect.h"

#include <utility>

namespace {

struct IntParamRow {
    const char* name;
    int value, min, max;
};

// One row per kind: its name, its integer parameters in order, and its one float parameter
// where it has one.
struct CatalogueRow {
    EffectKind kind;
    const char* name;
    std::vector<IntParamRow> ints;
    bool hasFloat;
};

const std::vector<CatalogueRow>& catalogue() {
    static const std::vector<CatalogueRow> rows = {
        {XOR, "XOR", {{"Value", 128, 0, 255}}, false},
        {AND, "AND", {{"Value", 128, 0, 255}}, false},
        {OR, "OR", {{"Value", 128, 0, 255}}, false},
        {ROLL, "ROLL", {{"Value", 4, 0, 7}}, false},
        {MODULATE, "MODULATE", {{"Value", 0, -512, 512}}, false},
        {MULTIPLY, "MULTIPLY", {}, true},
        {MOD, "MOD", {{"Value", 64, 1, 512}}, false},
        {LIMIT, "LIMIT", {{"Lower", 64, -512, 512}, {"Upper", 192, -512, 512}, {"Modulate in range", 0, 0, 1}}, false},
    };
    return rows;
}

} // namespace

Effect::Effect(EffectKind code) {
    for (const CatalogueRow& row : catalogue()) {
        if (row.kind != code) continue;
        name = row.name;
        for (const IntParamRow& p : row.ints) intParams.emplace_back(p.name, p.value, p.min, p.max);
        if (row.hasFloat) floatParams.emplace_back("Value", 1.0f, -100.0f, 100.0f);
        kind = code;
        return;
    }
    // Not a catalogue code: the record stays unset.
}

void swap(Effect& a, Effect& b) noexcept {
    if (&a == &b) return;
    std::swap(a.name, b.name);
    a.intParams.swap(b.intParams);
    a.floatParams.swap(b.floatParams);
    // The masks trade values, not handles: each record's mask object stays its own, so the
    // sliders built on it keep editing the record at that position.
    const int mask = a.channels;
    a.channels = b.channels;
    b.channels = mask;
    std::swap(a.kind, b.kind);
}

namespace {

// A record whose parameter lists do not match its kind (never a catalogue record) is left
// out rather than read past the end of a list.
bool hasParamsFor(const Effect& effect) {
    switch (effect.kind) {
    case MULTIPLY: return !effect.floatParams.empty();
    case LIMIT: return effect.intParams.size() >= 3;
    default: return !effect.intParams.empty();
    }
}

} // namespace

EffectStep effectStep(const Effect& effect) {
    EffectStep step;
    if (effect.kind < XOR || effect.kind > LIMIT || !hasParamsFor(effect)) return step;
    step.kind = effect.kind;
    if (effect.kind == MULTIPLY) {
        step.factor = effect.floatParams[0];
        return step;
    }
    step.value = effect.intParams[0];
    if (effect.kind == LIMIT) {
        step.upper = effect.intParams[1];
        step.modulate = effect.intParams[2];
    }
    return step;
}

int32_t applyEffect(const Effect& effect, int32_t v) { return applyEffectStep(effectStep(effect), v); }
