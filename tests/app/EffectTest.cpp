// Effect records: the catalogue, the value semantics the chain relies on, and the operation
// of each kind on one sample.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Effect.h"

namespace {

// Checks effect records from their defaults to their arithmetic. A table of expected rows is
// compared with freshly built records, then copies, moves, swaps and vector growth are checked
// both for values and for which parameter object holds them. That identity matters because handles
// made earlier must go on editing the right record. The last part runs applyEffect on single
// samples through tables of cases, each turned into a record first, covering ordinary values, the
// limits of int32_t and parameters beyond their slider ranges.
struct ParamRow {
    std::string name;
    float value, min, max;
};

// Integers become floats so that both kinds of parameter fit one row type. The catalogue's numbers
// reach 512 at the highest, which a float holds exactly.
template <class T> std::vector<ParamRow> describe(const std::vector<ofParameter<T>>& params) {
    std::vector<ParamRow> rows;
    for (const auto& p : params) {
        rows.push_back({p.getName(), static_cast<float>(p.get()), static_cast<float>(p.getMin()),
                        static_cast<float>(p.getMax())});
    }
    return rows;
}

// Comparing vectors of rows finds this operator by argument-dependent lookup, so it has to stay in
// ParamRow's namespace.
bool operator==(const ParamRow& a, const ParamRow& b) {
    return a.name == b.name && a.value == b.value && a.min == b.min && a.max == b.max;
}

std::ostream& operator<<(std::ostream& os, const ParamRow& r) {
    return os << r.name << "=" << r.value << " [" << r.min << ".." << r.max << "]";
}

struct CatalogueRow {
    EffectKind kind;
    std::string name;
    std::vector<ParamRow> ints;
    std::vector<ParamRow> floats;
};

// Written out by hand as the expected side of the comparison. A changed default, range, label or
// parameter order has to be changed here as well. MULTIPLY is the only kind with its value in the
// float list.
const std::vector<CatalogueRow> catalogue = {
    {XOR, "XOR", {{"Value", 128, 0, 255}}, {}},
    {AND, "AND", {{"Value", 128, 0, 255}}, {}},
    {OR, "OR", {{"Value", 128, 0, 255}}, {}},
    {ROLL, "ROLL", {{"Value", 4, 0, 7}}, {}},
    {MODULATE, "MODULATE", {{"Value", 0, -512, 512}}, {}},
    {MULTIPLY, "MULTIPLY", {}, {{"Value", 1.0f, -100.0f, 100.0f}}},
    {MOD, "MOD", {{"Value", 64, 1, 512}}, {}},
    {LIMIT,
     "LIMIT",
     {{"Lower", 64, -512, 512}, {"Upper", 192, -512, 512}, {"Modulate in range", 0, 0, 1}},
     {}},
};

// Two parameters that share a value return the same pointer, which tells sharing apart from values
// that merely happen to be equal.
const void* valueObject(const ofAbstractParameter& p) { return p.getInternalObject(); }

} // namespace

TEST(EffectCatalogue, EveryKindHasItsRow) {
    for (const CatalogueRow& row : catalogue) {
        SCOPED_TRACE(row.name);
        const Effect effect(row.kind);
        EXPECT_EQ(effect.name, row.name);
        EXPECT_EQ(effect.kind, row.kind);
        // Compares length and order too, since parameters are addressed by index: LIMIT's lower
        // bound is 0, its upper bound 1 and its mode 2.
        EXPECT_EQ(describe(effect.intParams), row.ints);
        EXPECT_EQ(describe(effect.floatParams), row.floats);
        EXPECT_EQ(effect.channels.getName(), "Channels");
        // The default 7 is binary 111, so a new record acts on all three channels.
        EXPECT_EQ(effect.channels.get(), 7);
        EXPECT_EQ(effect.channels.getMin(), 0);
        EXPECT_EQ(effect.channels.getMax(), 7);
    }
}

TEST(EffectCatalogue, DefaultRecordIsUnset) {
    const Effect effect;
    EXPECT_EQ(effect.name, "");
    EXPECT_TRUE(effect.intParams.empty());
    EXPECT_TRUE(effect.floatParams.empty());
    EXPECT_EQ(effect.channels.get(), 7);
    EXPECT_EQ(effect.kind, UNSET);
}

TEST(EffectCatalogue, CodeOutsideTheCatalogueStaysUnset) {
    // The kinds run from 0 to 7, so 8 is the first code past them. The constructor does not keep
    // such a code but leaves the record UNSET, with no parameters.
    for (int32_t code : {8, 9, -1, 1000}) {
        const Effect effect(static_cast<EffectKind>(code));
        EXPECT_EQ(effect.kind, UNSET) << code;
        EXPECT_EQ(effect.name, "") << code;
        EXPECT_TRUE(effect.intParams.empty()) << code;
    }
}

TEST(EffectCatalogue, SeparateRecordsShareNothing) {
    Effect a(XOR), b(XOR);
    b.intParams[0] = 5;
    b.channels = 1;
    EXPECT_EQ(a.intParams[0].get(), 128);
    EXPECT_EQ(a.channels.get(), 7);
    // Differing values alone show that the write did not carry over; the pointers show that there
    // are two objects.
    EXPECT_NE(valueObject(a.intParams[0]), valueObject(b.intParams[0]));
    EXPECT_NE(valueObject(a.channels), valueObject(b.channels));
}

// --- Value semantics --------------------------------------------------------------------

TEST(EffectSemantics, CopySharesEveryValue) {
    Effect record(LIMIT);
    // Copying an ofParameter shares its value, so a copied record is a second handle on the same
    // settings and not a snapshot.
    Effect copy(record);
    copy.intParams[1] = 5;
    copy.channels = 3;
    EXPECT_EQ(record.intParams[1].get(), 5);
    EXPECT_EQ(record.channels.get(), 3);
    EXPECT_EQ(copy.name, "LIMIT");
    EXPECT_EQ(copy.kind, LIMIT);

    Effect multiply(MULTIPLY);
    const Effect multiplyCopy(multiply);
    // The other direction: a write to the original shows through the copy, even a const one.
    multiply.floatParams[0] = -2.5f;
    EXPECT_EQ(multiplyCopy.floatParams[0].get(), -2.5f);
}

TEST(EffectSemantics, MoveConstructionTakesObjectsAndSharesTheMask) {
    Effect source(MOD);
    source.intParams[0] = 33;
    source.channels = 2;
    // Stands for a handle held elsewhere, such as a panel's slider, that outlives the move.
    const ofParameter<int> slider = source.intParams[0];
    // The addresses are noted first, because the source's list is no longer usable for this after
    // the move.
    const void* valueObj = valueObject(source.intParams[0]);
    const void* maskObj = valueObject(source.channels);

    Effect moved(std::move(source));
    EXPECT_EQ(moved.name, "MOD");
    EXPECT_EQ(moved.kind, MOD);
    EXPECT_EQ(valueObject(moved.intParams[0]), valueObj);
    EXPECT_EQ(valueObject(moved.channels), maskObj);
    EXPECT_EQ(moved.intParams[0].get(), 33);
    EXPECT_EQ(moved.channels.get(), 2);

    // A handle made before the move still edits the moved record.
    ofParameter<int> handle = slider;
    handle = 17;
    EXPECT_EQ(moved.intParams[0].get(), 17);
}

TEST(EffectSemantics, MoveAssignmentTakesObjectsAndCopiesTheMaskValue) {
    Effect source(XOR);
    source.intParams[0] = 9;
    source.channels = 4;
    const void* sourceValueObj = valueObject(source.intParams[0]);

    // A MULTIPLY target has a float list and no integers, so the assignment must replace both
    // lists and not only fill the one XOR uses.
    Effect target(MULTIPLY);
    target.channels = 1;
    const void* targetMaskObj = valueObject(target.channels);
    // -1 is never assigned to a mask here, so it shows when the listener has not run.
    int announced = -1;
    target.channels.addListener([&announced](int& v) { announced = v; });

    target = std::move(source);
    EXPECT_EQ(target.name, "XOR");
    EXPECT_EQ(target.kind, XOR);
    EXPECT_EQ(valueObject(target.intParams[0]), sourceValueObj);
    EXPECT_TRUE(target.floatParams.empty());
    // Unlike move construction, assignment keeps the target's mask object and writes the new value
    // into it. Listeners and handles attached to that mask therefore stay connected and hear the
    // change.
    EXPECT_EQ(valueObject(target.channels), targetMaskObj);
    EXPECT_EQ(target.channels.get(), 4);
    EXPECT_EQ(announced, 4);
}

TEST(EffectSemantics, MoveConstructionCannotThrow) {
    // The chain relocates its records by moving only when moving cannot throw.
    EXPECT_TRUE(std::is_nothrow_move_constructible<Effect>::value);
}

TEST(EffectSemantics, SwapExchangesWholeRecordsMasksIncluded) {
    Effect a(XOR), b(MOD);
    a.channels = 1;
    a.intParams[0] = 200;
    b.channels = 4;
    b.intParams[0] = 7;
    const void* aMaskObj = valueObject(a.channels);

    // The unqualified call picks the swap written for Effect. std::swap would go through a
    // temporary and lose a mask, as ExchangeThroughATemporaryLosesAMask shows.
    swap(a, b);
    EXPECT_EQ(a.name, "MOD");
    EXPECT_EQ(a.kind, MOD);
    EXPECT_EQ(a.channels.get(), 4);
    EXPECT_EQ(a.intParams[0].get(), 7);
    EXPECT_EQ(b.name, "XOR");
    EXPECT_EQ(b.kind, XOR);
    EXPECT_EQ(b.channels.get(), 1);
    EXPECT_EQ(b.intParams[0].get(), 200);
    // Each position keeps its own mask object; only the values travel.
    EXPECT_EQ(valueObject(a.channels), aMaskObj);
}

TEST(EffectSemantics, SwapCarriesFloatParameters) {
    // The two records have lists of different shape, one float against three integers, so both
    // lists have to change sides.
    Effect a(MULTIPLY), b(LIMIT);
    a.floatParams[0] = 2.5f;
    swap(a, b);
    EXPECT_EQ(a.name, "LIMIT");
    EXPECT_EQ(a.intParams.size(), 3u);
    EXPECT_TRUE(a.floatParams.empty());
    ASSERT_EQ(b.floatParams.size(), 1u);
    EXPECT_EQ(b.floatParams[0].get(), 2.5f);
    EXPECT_TRUE(b.intParams.empty());
}

TEST(EffectSemantics, SelfSwapChangesNothing) {
    Effect a(ROLL);
    a.channels = 5;
    a.intParams[0] = 3;
    // With both arguments the same object, the swap must not leave the lists moved out or the mask
    // overwritten.
    swap(a, a);
    EXPECT_EQ(a.name, "ROLL");
    EXPECT_EQ(a.kind, ROLL);
    EXPECT_EQ(a.channels.get(), 5);
    EXPECT_EQ(a.intParams[0].get(), 3);
}

TEST(EffectSemantics, ExchangeThroughATemporaryLosesAMask) {
    // Why swap() trades mask values: the moved-to temporary shares the first record's mask
    // object, so assigning the second record over the first changes the temporary's mask too.
    Effect a(XOR), b(MOD);
    a.channels = 1;
    b.channels = 4;
    Effect temporary(std::move(a));
    // The mask object shared by a and the temporary goes from 1 to 4 here, so the 1 is already
    // gone before the last assignment.
    a = std::move(b);
    b = std::move(temporary);
    EXPECT_EQ(a.channels.get(), 4);
    EXPECT_EQ(b.channels.get(), 4); // not 1: the trap swap() avoids
}

TEST(EffectSemantics, TwentyAppendsKeepValuesAndHandles) {
    // No reserve: growing to twenty records makes the vector reallocate several times and move the
    // records already in it.
    std::vector<Effect> chain;
    std::vector<ofParameter<int>> masks;
    for (int i = 0; i < 20; ++i) {
        chain.push_back(Effect(static_cast<EffectKind>(i % 8)));
        chain.back().channels = i % 8;
        // MULTIPLY has no integer parameters, so index 0 of that list would be out of bounds.
        if (chain.back().kind == MULTIPLY) {
            chain.back().floatParams[0] = static_cast<float>(i) + 0.5f;
        } else {
            // Different for each record and beyond every slider range, so mixed-up records or a
            // clamped value would show.
            chain.back().intParams[0] = 1000 + i;
        }
        masks.push_back(chain.back().channels);
    }
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const Effect& e = chain[i];
        EXPECT_EQ(e.kind, i % 8);
        EXPECT_EQ(e.channels.get(), i % 8);
        if (e.kind == MULTIPLY) {
            EXPECT_EQ(e.floatParams[0].get(), static_cast<float>(i) + 0.5f);
        } else {
            EXPECT_EQ(e.intParams[0].get(), 1000 + i);
        }
        // 7 - m never equals m for a whole number, so each write is a real change: 3 becomes 4.
        masks[i] = 7 - i % 8; // the handle made before the growth still reaches the record
        EXPECT_EQ(e.channels.get(), 7 - i % 8);
    }
}

TEST(EffectSemantics, RemovingTheFirstOfThreeShiftsTheOthersWhole) {
    std::vector<Effect> chain;
    chain.push_back(Effect(XOR));
    chain.push_back(Effect(MOD));
    chain.push_back(Effect(LIMIT));
    chain[1].channels = 2;
    chain[1].intParams[0] = 11;
    chain[2].channels = 5;
    chain[2].intParams[2] = 1;
    // vector::erase move-assigns each later record one place down. Mask values travel into the
    // objects of the earlier positions, so position 0 goes from its default 7 to 2.
    chain.erase(chain.begin());
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].name, "MOD");
    EXPECT_EQ(chain[0].channels.get(), 2);
    EXPECT_EQ(chain[0].intParams[0].get(), 11);
    EXPECT_EQ(chain[1].name, "LIMIT");
    EXPECT_EQ(chain[1].channels.get(), 5);
    EXPECT_EQ(chain[1].intParams[2].get(), 1);
}

// --- One sample -------------------------------------------------------------------------

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Rows for kinds other than MULTIPLY put 0 as the factor, which is then ignored.
struct SampleCase {
    EffectKind kind;
    std::vector<int> ints; // replaces the first parameters of the record, in order
    float factor;          // MULTIPLY's "Value"
    int32_t before;
    int32_t after;
};

// A shorter list leaves the remaining parameters at their defaults; a longer one would index past
// the record's list.
Effect recordFor(const SampleCase& c) {
    Effect effect(c.kind);
    for (size_t i = 0; i < c.ints.size(); ++i) effect.intParams[i] = c.ints[i];
    if (c.kind == MULTIPLY) effect.floatParams[0] = c.factor;
    return effect;
}

// All rows share one source line, so the message has to identify the failing row by its kind,
// parameters and sample. EXPECT lets the remaining rows run.
void expectCases(const std::vector<SampleCase>& cases) {
    for (const SampleCase& c : cases) {
        const Effect effect = recordFor(c);
        std::string params;
        for (int p : c.ints) params += " " + std::to_string(p);
        EXPECT_EQ(applyEffect(effect, c.before), c.after)
            << effect.name << params << " factor " << c.factor << " on " << c.before;
    }
}

} // namespace

// ROLL turns the low byte to the left: 18 is 0x12 and by 4 gives 0x21, or 33, while 300 first
// loses its upper bits to become 44. MULTIPLY cuts toward zero, so 10.5 gives 10 and -10.5 gives
// -10. A product outside int32_t gives kMin, whatever its sign. The remainder of MOD takes the
// sample's sign.
TEST(ApplyEffect, WorkedExamples) {
    // With mode 1, LIMIT adds a remainder of the distance from Lower to the clamped sample. For 64
    // to 192, 400 clamps to 192 and 336 rem 128 is 80, giving 272. For -512 to 512, 100 gives 200
    // and not 712, so the divisor there is smaller than the span of 1024. With the bounds
    // reversed, Lower wins.
    expectCases({
        {XOR, {128}, 0, 200, 72},
        {XOR, {128}, 0, -1, -129},
        {AND, {128}, 0, 200, 128},
        {AND, {128}, 0, -1, 128},
        {OR, {128}, 0, 5, 133},
        {ROLL, {4}, 0, 18, 33},
        {ROLL, {4}, 0, 300, 194},
        {ROLL, {1}, 0, 200, 145},
        {ROLL, {7}, 0, 129, 192},
        {ROLL, {7}, 0, 1, 128},
        {ROLL, {0}, 0, 300, 44},
        {ROLL, {0}, 0, -1, 255},
        {MODULATE, {-512}, 0, 100, -412},
        {MULTIPLY, {}, 1.5f, 7, 10},
        {MULTIPLY, {}, -1.5f, 7, -10},
        {MULTIPLY, {}, 0.5f, -3, -1},
        {MULTIPLY, {}, 100.0f, 2, 200},
        {MULTIPLY, {}, 100.0f, 255000000, kMin},
        {MULTIPLY, {}, 100.0f, -255000000, kMin},
        {MOD, {64}, 0, 200, 8},
        {MOD, {64}, 0, -70, -6},
        {LIMIT, {64, 192, 0}, 0, 30, 64},
        {LIMIT, {64, 192, 0}, 0, 100, 100},
        {LIMIT, {64, 192, 0}, 0, 250, 192},
        {LIMIT, {64, 192, 1}, 0, 30, 30},
        {LIMIT, {64, 192, 1}, 0, 100, 136},
        {LIMIT, {64, 192, 1}, 0, 250, 250},
        {LIMIT, {64, 192, 1}, 0, 400, 272},
        {LIMIT, {64, 192, 1}, 0, -600, 40},
        {LIMIT, {-512, 512, 1}, 0, 100, 200},
        {LIMIT, {-512, 512, 1}, 0, 600, 600},
        {LIMIT, {-512, 512, 1}, 0, -600, -600},
        {LIMIT, {200, 100, 0}, 0, 5, 200},
        {LIMIT, {200, 100, 0}, 0, 500, 200},
        {LIMIT, {200, 100, 1}, 0, 5, 200},
        {LIMIT, {200, 100, 1}, 0, 500, 200},
        {LIMIT, {10, 11, 1}, 0, 5, 10},
        {LIMIT, {10, 11, 1}, 0, 50, 11},
    });
}

TEST(ApplyEffect, WrapsAndTruncatesAtTheLimits) {
    // 2147483520 is the largest float below 2^31, so its negation fits, whereas -1 times kMin is
    // 2^31 and does not. For LIMIT on kMax, the distance 2147483583 leaves 63 by 128, and 192 plus
    // 63 is 255.
    expectCases({
        {MODULATE, {-1}, 0, kMin, kMax},
        {MODULATE, {1}, 0, kMax, kMin},
        {XOR, {255}, 0, kMin, kMin + 255},
        {ROLL, {3}, 0, kMin, 0},
        {ROLL, {0}, 0, kMax, 255},
        // The truncated product has to fit: float(INT32_MAX) is 2^31, which does not.
        {MULTIPLY, {}, 1.0f, kMax, kMin},
        {MULTIPLY, {}, 1.0f, kMin, kMin},
        {MULTIPLY, {}, -1.0f, kMin, kMin},
        {MULTIPLY, {}, -1.0f, 2147483520, -2147483520},
        {MULTIPLY, {}, 0.0f, kMax, 0},
        {MULTIPLY, {}, -0.999f, 1, 0},
        {MOD, {64}, 0, kMin, 0},
        {MOD, {512}, 0, kMax, 511},
        {LIMIT, {64, 192, 1}, 0, kMax, 255},
        {LIMIT, {64, 192, 1}, 0, kMin, 128}, // kMin - 64 wraps to 2^31 - 64
    });
}

TEST(ApplyEffect, ValuesOutsideTheSliderRanges) {
    // A ROLL of -1 counts as 7, turning 1 into 128. An infinite factor times 0 is NaN and also
    // gives kMin. LIMIT's third value is a multiplier and not a switch: 50 in 0 to 100 gives 50 +
    // 2 * 50 = 150 for 2, and 50 - 50 = 0 for -1.
    expectCases({
        // ROLL amounts are taken modulo 8.
        {ROLL, {8}, 0, 200, 200},
        {ROLL, {9}, 0, 200, 145},
        {ROLL, {-1}, 0, 1, 128},
        {ROLL, {kMin}, 0, 300, 44},
        {ROLL, {kMax}, 0, 1, 128},
        // A divisor of 0 leaves the sample; -1 gives 0, also for the most negative sample.
        {MOD, {0}, 0, 200, 200},
        {MOD, {0}, 0, kMin, kMin},
        {MOD, {-1}, 0, kMin, 0},
        {MOD, {-1}, 0, 77, 0},
        {MOD, {-64}, 0, -70, -6},
        {MOD, {kMin}, 0, kMin, 0},
        {MOD, {kMin}, 0, kMax, kMax},
        // NaN and infinite factors: the product does not fit.
        {MULTIPLY, {}, kNaN, 5, kMin},
        {MULTIPLY, {}, kInf, 5, kMin},
        {MULTIPLY, {}, -kInf, 5, kMin},
        {MULTIPLY, {}, kInf, 0, kMin},
        {MULTIPLY, {}, 1e30f, 1, kMin},
        // LIMIT spans wrap: INT32_MAX - INT32_MIN is -1, so the divisor is 1.
        {LIMIT, {kMin, kMax, 1}, 0, 0, 0},
        {LIMIT, {kMin, kMax, 1}, 0, kMax, kMax},
        {LIMIT, {kMax, kMin, 1}, 0, 0, kMax},
        {LIMIT, {kMax, kMax, 1}, 0, kMin, kMax},
        {LIMIT, {0, 100, kMax}, 0, 50, 0}, // 50 * INT32_MAX wraps to -50, plus 50
        {LIMIT, {0, 100, -1}, 0, 50, 0},
        {LIMIT, {0, 100, 2}, 0, 50, 150},
        {LIMIT, {-512, 512, 1}, 0, kMin, -512},
    });
}

TEST(ApplyEffect, RecordsWithoutAnOperationLeaveTheSample) {
    const Effect unset;
    EXPECT_EQ(applyEffect(unset, 123), 123);

    Effect eight(XOR);
    // The XOR parameters are still there, so it is the kind alone that makes the sample pass
    // through unchanged.
    eight.kind = 8;
    EXPECT_EQ(applyEffect(eight, 123), 123);
    Effect negative(XOR);
    negative.kind = -1;
    EXPECT_EQ(applyEffect(negative, -5), -5);

    // A kind whose parameters are missing is not read past its lists.
    for (int32_t kind = XOR; kind <= LIMIT; ++kind) {
        Effect bare;
        bare.kind = kind;
        EXPECT_EQ(applyEffect(bare, 99), 99) << kind;
    }
    Effect shortLimit(LIMIT);
    // Two of three parameters are left. Clamping with the default bounds would give 192, so 500
    // shows that the whole record is skipped.
    shortLimit.intParams.pop_back();
    EXPECT_EQ(applyEffect(shortLimit, 500), 500);
}

TEST(ApplyEffect, ReadsTheCurrentValues) {
    Effect effect(MODULATE);
    // The handle shares the value with the record, and applyEffect reads it at each call: 10 + 0
    // at first, then 10 + 5, with no step to refresh the record.
    ofParameter<int> slider = effect.intParams[0];
    EXPECT_EQ(applyEffect(effect, 10), 10);
    slider = 5;
    EXPECT_EQ(applyEffect(effect, 10), 15);
}
