#include "Effect.h"

#include <utility>

const std::vector<EffectKindRow>& effectCatalogue() {
    static const std::vector<EffectKindRow> rows = {
        {XOR, "XOR", "xor", 'x', "Add (X)OR effect", {{"Value", 128, 0, 255}}, false},
        {OR, "OR", "or", 'o', "Add (O)R effect", {{"Value", 128, 0, 255}}, false},
        {AND, "AND", "and", 'a', "Add (A)ND effect", {{"Value", 128, 0, 255}}, false},
        {ROLL, "ROLL", "roll", 'r', "Add (R)OLL effect", {{"Value", 4, 0, 7}}, false},
        {MODULATE, "MODULATE", "modulate", 'm', "Add (M)ODULATE effect", {{"Value", 0, -512, 512}}, false},
        {MULTIPLY, "MULTIPLY", "multiply", 'u', "Add M(U)LT effect", {}, true},
        {MOD, "MOD", "mod", 'd', "Add MO(D) effect", {{"Value", 64, 1, 512}}, false},
        {LIMIT, "LIMIT", "limit", 'l', "Add (L)IMIT effect",
         {{"Lower", 64, -512, 512}, {"Upper", 192, -512, 512}, {"Modulate in range", 0, 0, 1}}, false},
    };
    return rows;
}

const EffectKindRow* catalogueRowOf(int32_t kind) {
    for (const EffectKindRow& row : effectCatalogue())
        if (row.kind == kind) return &row;
    return nullptr;
}

Effect::Effect(EffectKind code) {
    const EffectKindRow* row = catalogueRowOf(code);
    if (!row) return; // not a catalogue code: the record stays unset
    name = row->name;
    for (const EffectParameterRow& p : row->intParams) intParams.emplace_back(p.label, p.value, p.min, p.max);
    if (row->hasFloat) floatParams.emplace_back("Value", 1.0f, -100.0f, 100.0f);
    kind = code;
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
