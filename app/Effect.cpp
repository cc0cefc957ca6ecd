#include "Effect.h"

#include <algorithm>
#include <utility>

#include "SampleArithmetic.h"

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

// The low byte rotated left by r. Amounts outside 0..7 are taken modulo 8, so the shift
// never reaches the width of the type.
int32_t roll(int32_t v, int32_t amount) {
    const uint32_t b = static_cast<uint32_t>(v) & 255u;
    const uint32_t r = static_cast<uint32_t>(amount) & 7u;
    return static_cast<int32_t>(((b << r) & 255u) | (b >> (8u - r)));
}

int32_t multiply(int32_t v, float factor) {
    return truncateToInt32(static_cast<float>(v) * factor);
}

// The span and the distance from the lower bound wrap like every sample sum, so bounds far
// outside -512..512 give a defined (if odd) result instead of an overflow.
int32_t limit(int32_t v, int32_t lower, int32_t upper, int32_t modulate) {
    const int32_t limited = std::max(lower, std::min(v, upper));
    const int32_t span = std::min(wrapSub(upper, lower), 512);
    const int32_t divisor = span >= 2 ? span : 1;
    return wrapAdd(wrapMul(wrapSub(v, lower) % divisor, modulate), limited);
}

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

int32_t applyEffect(const Effect& effect, int32_t v) {
    if (effect.kind < XOR || effect.kind > LIMIT || !hasParamsFor(effect)) return v;
    switch (effect.kind) {
    case XOR: return v ^ effect.intParams[0].get();
    case AND: return v & effect.intParams[0].get();
    case OR: return v | effect.intParams[0].get();
    case ROLL: return roll(v, effect.intParams[0]);
    case MODULATE: return wrapAdd(v, effect.intParams[0]);
    case MULTIPLY: return multiply(v, effect.floatParams[0]);
    // A divisor of 0 leaves the sample as it is; -1 gives 0 (see safeRemainder).
    case MOD: return safeRemainder(v, effect.intParams[0]);
    case LIMIT:
        return limit(v, effect.intParams[0], effect.intParams[1], effect.intParams[2]);
    default: return v;
    }
}
