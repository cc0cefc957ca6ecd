// The effect pass over the field, and the three chain edits: append, delete, exchange.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "HeadlessApp.h"

namespace {

// What travels with a record: everything but its value objects' identity.
struct RecordState {
    // A snapshot holds plain values, not parameter handles. Later edits to the chain therefore
    // cannot change a state taken earlier.
    int32_t kind;
    std::string name;
    int mask;
    std::vector<int> ints;
    std::vector<float> floats;

    // Floats are compared exactly. That works because the values are only copied from place to
    // place, never recomputed.
    bool operator==(const RecordState& o) const {
        return kind == o.kind && name == o.name && mask == o.mask && ints == o.ints &&
               floats == o.floats;
    }
};

// It has to stand in the same namespace as RecordState, where gtest's printer finds it by
// argument-dependent lookup and can show a failed comparison in readable form.
std::ostream& operator<<(std::ostream& os, const RecordState& r) {
    os << r.name << "(" << r.kind << ") mask " << r.mask;
    for (int v : r.ints) os << " " << v;
    for (float v : r.floats) os << " " << v << "f";
    return os;
}

// Reading each parameter into an int or float cuts the link to the record. A copied Effect would
// not do here, since its parameters share their values with the original.
RecordState stateOf(const Effect& e) {
    RecordState s{e.kind, e.name, e.channels, {}, {}};
    for (const auto& p : e.intParams) s.ints.push_back(p);
    for (const auto& p : e.floatParams) s.floats.push_back(p);
    return s;
}

} // namespace

// V1 and V2 before an edit, and the chain and positions after it.
struct EditCase {
    const char* what;
    // Positions may lie outside the chain, such as -1 or 3 for three records. The sliders have to
    // hold such values unclamped.
    int v1, v2;
    std::vector<std::string> after;
    int v1After, v2After;
    // Expected separately from the chain's order, because an exchange that moves nothing still
    // rebuilds while a delete that removes nothing does not.
    bool rebuilds;
};

// Fixture for the chain tests. They edit through the app's methods, buttons and sliders, then
// compare either the names, when order is enough, or full snapshots, when masks and values matter
// too.
class Chain : public HeadlessApp {
  protected:
    std::vector<RecordState> chain() const {
        std::vector<RecordState> states;
        for (const Effect& e : app->effectChain) states.push_back(stateOf(e));
        return states;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const Effect& e : app->effectChain) list.push_back(e.name);
        return list;
    }
    // Each case starts from the chain XOR, MOD, LIMIT, sets V1 and V2 and clicks the button.
    template <size_t N> void runEditCases(const EditCase (&cases)[N], ofxButton& button) {
        // Taking the table by reference to an array lets the compiler deduce its length, so a new
        // row needs no count changed.
        for (const EditCase& k : cases) {
            SCOPED_TRACE(k.what);
            app->effectChain.clear();
            appendABC();
            app->v1Slider = k.v1;
            app->v2Slider = k.v2;
            // The mark goes after the appends, which rebuild the panels themselves, and before the
            // click, so that only the click can bring the panel back.
            markPanels();
            button.click();
            EXPECT_EQ(names(), k.after);
            EXPECT_EQ(app->v1Slider, k.v1After);
            EXPECT_EQ(app->v2Slider, k.v2After);
            EXPECT_EQ(rebuilt(), k.rebuilds);
        }
    }

    // A, B, C: XOR, MOD and LIMIT with masks 1, 2, 4 and values of their own.
    void appendABC() {
        app->addEffect(XOR);
        app->addEffect(MOD);
        app->addEffect(LIMIT);
        // One bit per record, and none of them the default 7, so a mask that ends up on the wrong
        // record or is reset shows at once.
        app->effectChain[0].channels = 1;
        app->effectChain[0].intParams[0] = 11;
        app->effectChain[1].channels = 2;
        app->effectChain[1].intParams[0] = 22;
        app->effectChain[2].channels = 4;
        // The third value of LIMIT is 0 by default. Setting it to 1 makes a moved record differ
        // from a freshly built one.
        app->effectChain[2].intParams[2] = 1;
    }
    // Whether the next edit rebuilds the panels: a rebuild sets them up at (10, 10) again.
    void markPanels() { app->chainPanel.setPosition(123, 45); }
    // Means something only after markPanels(), which puts x at 123. One panel's x stands for the
    // whole rebuild.
    bool rebuilt() const { return app->chainPanel.getX() == 10; }
    void fillField(int32_t value) {
        for (size_t i = 0; i < app->fieldPixels.size(); ++i) app->fieldPixels[i] = value;
    }
};

// --- The effect pass --------------------------------------------------------------------

TEST_F(Chain, EmptyChainLeavesTheField) {
    // The fixed seed gives the same field on each run.
    std::mt19937 random(3);
    for (size_t i = 0; i < app->fieldPixels.size(); ++i) app->fieldPixels[i] = random() & 255;
    // The copy has samples of its own. The pass writes into fieldPixels in place, so the old
    // values must be kept apart.
    const ofPixels_<int> before = app->fieldPixels;
    app->applyEffectChain();
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(app->fieldPixels[i], before[i]);
}

TEST_F(Chain, MaskSelectsChannels) {
    struct Case {
        int mask;
        bool changed[3];
    };
    // Only the low three bits count, bit 0 for the first channel. 5 is binary 101 and picks
    // channels 0 and 2; 8 sets only bit 3 and picks none. -1 has all bits set, while the most
    // negative int has only its top bit and so changes nothing.
    const Case cases[] = {
        {0, {false, false, false}}, {8, {false, false, false}}, {5, {true, false, true}},
        {7, {true, true, true}},    {2, {false, true, false}},  {-1, {true, true, true}},
        {std::numeric_limits<int>::min(), {false, false, false}}, {15, {true, true, true}},
    };
    app->addEffect(MODULATE);
    app->effectChain[0].intParams[0] = 1;
    for (const Case& k : cases) {
        app->effectChain[0].channels = k.mask;
        // Refilled for each mask, or the additions of earlier cases would pile up in the samples.
        fillField(100);
        app->applyEffectChain();
        for (size_t i = 0; i < app->fieldPixels.size(); ++i) {
            // Samples are interleaved by three, so the index modulo 3 is the channel. Adding 1
            // turns 100 into 101 exactly where the record acted.
            const int32_t expected = k.changed[i % 3] ? 101 : 100;
            // A plain comparison keeps the loop over the whole field light, and FAIL leaves the
            // test at the first wrong sample instead of reporting thousands.
            if (app->fieldPixels[i] != expected) FAIL() << "mask " << k.mask << " sample " << i;
        }
    }
}

TEST_F(Chain, RecordsActInChainOrderOnUnclampedSamples) {
    struct Case {
        std::vector<EffectKind> kinds;
        std::vector<int> values;
        int32_t before, after;
    };
    // 200 XOR 255 is 55, and 55 AND 15 is 7; in the other order 200 AND 15 is 8, and 8 XOR 255 is
    // 247. 100 - 512 is -412, whose remainder by 64 is -28. Two additions of 512 give 1124, which
    // a clamp between records would cut. 300 + 512 is 812, and ROLL by 0 keeps its low byte, 44.
    const Case cases[] = {
        {{XOR, AND}, {255, 15}, 200, 7},
        {{AND, XOR}, {15, 255}, 200, 247},
        {{MODULATE, MOD}, {-512, 64}, 100, -28},
        {{MODULATE, MODULATE}, {512, 512}, 100, 1124},
        {{MODULATE, ROLL}, {512, 0}, 300, 44},
    };
    for (const Case& k : cases) {
        app->effectChain.clear();
        for (size_t r = 0; r < k.kinds.size(); ++r) {
            app->addEffect(k.kinds[r]);
            app->effectChain.back().intParams[0] = k.values[r];
        }
        fillField(k.before);
        app->applyEffectChain();
        // The message names records 0 and 1, so every case needs at least two kinds.
        EXPECT_EQ(app->fieldPixels[0], k.after) << app->effectChain[0].name << " then "
                                                 << app->effectChain[1].name;
        EXPECT_EQ(app->fieldPixels[app->fieldPixels.size() - 1], k.after);
    }
}

// The sample's path is 0, kMin, 0, kMin, kMin, then 0 from the low byte. LIMIT keeps that 0, and
// the NaN factor turns it into kMin.
TEST_F(Chain, ParametersOutsideTheirRangesAreSafe) {
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    app->addEffect(MODULATE);
    app->effectChain.back().intParams[0] = kMin; // 0 + INT32_MIN
    app->addEffect(MOD);
    app->effectChain.back().intParams[0] = -1; // INT32_MIN rem -1 is 0
    app->addEffect(MODULATE);
    app->effectChain.back().intParams[0] = kMin;
    app->addEffect(MOD);
    app->effectChain.back().intParams[0] = 0; // left as it is
    app->addEffect(ROLL);
    app->effectChain.back().intParams[0] = 1000; // 1000 mod 8 = 0: the low byte
    app->addEffect(LIMIT);
    app->effectChain.back().intParams[0] = kMin;
    app->effectChain.back().intParams[1] = std::numeric_limits<int32_t>::max();
    app->effectChain.back().intParams[2] = 7;
    app->addEffect(MULTIPLY);
    app->effectChain.back().floatParams[0] = std::numeric_limits<float>::quiet_NaN();
    fillField(0);
    app->edgeModeSlider = 9; // the pass stays inside the frame whatever the edge mode
    app->applyEffectChain();
    EXPECT_EQ(app->fieldPixels[0], kMin);
    // With MULTIPLY gone, the second run shows the 0 that the earlier records produce and that the
    // kMin result had hidden.
    app->effectChain.pop_back();
    fillField(0);
    app->applyEffectChain();
    EXPECT_EQ(app->fieldPixels[0], 0);
}

// --- Append -----------------------------------------------------------------------------

TEST_F(Chain, AppendToTheEmptyChain) {
    markPanels();
    app->addEffect(MOD);
    EXPECT_EQ(names(), std::vector<std::string>{"MOD"});
    EXPECT_EQ(app->v1Slider, 0);
    EXPECT_EQ(app->v2Slider, 0);
    // The slider's upper bound is the last index, so a single record gives 0.
    EXPECT_EQ(app->v1Slider.getMax(), 0);
    EXPECT_TRUE(rebuilt());
}

TEST_F(Chain, AppendKeepsPositions) {
    appendABC();
    app->v1Slider = 1;
    app->v2Slider = 2;
    app->addEffect(MOD);
    EXPECT_EQ(names(), (std::vector<std::string>{"XOR", "MOD", "LIMIT", "MOD"}));
    EXPECT_EQ(app->v1Slider, 1);
    EXPECT_EQ(app->v2Slider, 2);
    // The bound grows to 3 for four records while the positions stay where they were: an append
    // goes to the end and does not depend on V1 or V2.
    EXPECT_EQ(app->v1Slider.getMax(), 3);
}

// Each add button, found on the control panel by its label, appends its kind.
TEST_F(Chain, EachAddButtonAppendsItsKind) {
    const std::pair<const char*, EffectKind> buttons[] = {
        {"Add (X)OR effect", XOR},          {"Add (O)R effect", OR},
        {"Add (A)ND effect", AND},          {"Add (R)OLL effect", ROLL},
        {"Add (M)ODULATE effect", MODULATE}, {"Add M(U)LT effect", MULTIPLY},
        {"Add MO(D) effect", MOD},          {"Add (L)IMIT effect", LIMIT},
    };
    for (const auto& [label, kind] : buttons) {
        SCOPED_TRACE(label);
        // dynamic_cast gives null for a null pointer and for a control that is not an ofxButton.
        // The assertion then ends the test before the click would dereference it.
        auto* button = dynamic_cast<ofxButton*>(app->controlPanel.find(label));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(app->effectChain.back().kind, kind);
    }
    // The chain is not cleared between clicks, so eight records after eight clicks mean that none
    // appended twice.
    EXPECT_EQ(app->effectChain.size(), 8u);
}

TEST_F(Chain, AddButtonsAppendInTheirOrder) {
    // RandomEditsMatchAListModel indexes addButtons by this same order, so a change here has to be
    // made there too.
    const EffectKind order[] = {XOR, OR, AND, ROLL, MODULATE, MULTIPLY, MOD, LIMIT};
    for (size_t i = 0; i < app->addButtons.size(); ++i) app->addButtons[i].click();
    // An ASSERT, because the loop below indexes eight records.
    ASSERT_EQ(app->effectChain.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(app->effectChain[i].kind, order[i]);
}

// --- Delete and exchange ----------------------------------------------------------------


TEST_F(Chain, DeleteV1) {
    // After a delete both positions are held to the new last index: with three records, 2 and 2
    // become 1 and 1. V1 otherwise stays, so it then points at the record that moved up. When V1
    // is outside the chain nothing changes, and positions such as 3 or -1 are not corrected
    // either.
    const EditCase cases[] = {
        {"last", 2, 2, {"XOR", "MOD"}, 1, 1, true},
        {"first", 0, 2, {"MOD", "LIMIT"}, 0, 1, true},
        {"middle", 1, 0, {"XOR", "LIMIT"}, 1, 0, true},
        {"behind the end", 3, 1, {"XOR", "MOD", "LIMIT"}, 3, 1, false},
        {"negative", -1, 1, {"XOR", "MOD", "LIMIT"}, -1, 1, false},
        {"most negative", std::numeric_limits<int>::min(), 0, {"XOR", "MOD", "LIMIT"},
         std::numeric_limits<int>::min(), 0, false},
    };
    runEditCases(cases, app->deleteButton);
}

TEST_F(Chain, DeleteKeepsWhatTravelsWithTheRecords) {
    appendABC();
    const std::vector<RecordState> before = chain();
    app->v1Slider = 0;
    app->deleteEffect();
    EXPECT_EQ(chain(), (std::vector<RecordState>{before[1], before[2]}));
}

TEST_F(Chain, DeleteTheOnlyRecordAndThenNothing) {
    app->addEffect(XOR);
    // V1 is still 0 here, so the only record is the one deleted.
    app->deleteEffect();
    EXPECT_TRUE(app->effectChain.empty());
    EXPECT_EQ(app->v1Slider, 0);
    EXPECT_EQ(app->v2Slider, 0);
    // Size minus one would be -1 for the empty chain; the bound stops at 0.
    EXPECT_EQ(app->v1Slider.getMax(), 0);

    // Position 0 is now outside the chain, so this delete must do nothing, the rebuild included.
    markPanels();
    app->deleteEffect();
    EXPECT_TRUE(app->effectChain.empty());
    EXPECT_FALSE(rebuilt());
}

TEST_F(Chain, SwapV1AndV2) {
    // The positions stay put while the records trade places, so V1 afterwards points at the record
    // V2 had. Equal or outside positions leave the order alone, yet the panels are rebuilt all the
    // same.
    const EditCase cases[] = {
        {"ends", 0, 2, {"LIMIT", "MOD", "XOR"}, 0, 2, true},
        {"reversed", 2, 0, {"LIMIT", "MOD", "XOR"}, 2, 0, true},
        {"neighbours", 1, 2, {"XOR", "LIMIT", "MOD"}, 1, 2, true},
        {"same", 1, 1, {"XOR", "MOD", "LIMIT"}, 1, 1, true},
        {"behind the end", 3, 0, {"XOR", "MOD", "LIMIT"}, 3, 0, true},
        {"negative", 0, -1, {"XOR", "MOD", "LIMIT"}, 0, -1, true},
    };
    runEditCases(cases, app->swapButton);
}

TEST_F(Chain, SwapCarriesMasksAndValues) {
    appendABC();
    const std::vector<RecordState> before = chain();
    app->v1Slider = 0;
    app->v2Slider = 2;
    app->swapEffects();
    // The middle record is compared too, to show that the exchange touches nothing between the two
    // positions.
    EXPECT_EQ(chain(), (std::vector<RecordState>{before[2], before[1], before[0]}));
    EXPECT_EQ(app->effectChain[0].channels, 4);
    EXPECT_EQ(app->effectChain[2].channels, 1);
}

TEST_F(Chain, SwapInTheEmptyChainRebuilds) {
    markPanels();
    app->swapEffects();
    EXPECT_TRUE(app->effectChain.empty());
    EXPECT_TRUE(rebuilt());
}

// --- Thousands of edits against a plain list ---------------------------------------------

TEST_F(Chain, RandomEditsMatchAListModel) {
    // The engine's sequence is fixed by the standard but the distribution's is not, so a failing
    // step number holds for one standard library.
    std::mt19937 random(2026);
    auto pick = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    std::vector<RecordState> model;
    int v1 = 0, v2 = 0;
    // Eight lower-case and eight upper-case keys. Picking 0 to 15 leaves out the terminating zero.
    const char keys[] = "xaormudlXAORMUDL";
    const EffectKind buttonKinds[] = {XOR, OR, AND, ROLL, MODULATE, MULTIPLY, MOD, LIMIT};

    // Below 24 records, 0 to 2 append, 3 and 4 move the positions, 5 and 6 tune, 7 and 8 exchange
    // and 9 deletes. From 24 on, appends drop out, 10 adds an exchange and 11 a delete.
    for (int step = 0; step < 3000; ++step) {
        const int n = static_cast<int>(model.size());
        // Appends only below 24 records, so the chain stays short enough to rebuild quickly.
        const int op = n < 24 ? pick(0, 9) : pick(3, 11);
        if (op <= 1) { // append by button
            const int b = pick(0, 7);
            app->addButtons[b].click();
            // The model builds its own fresh record, so the app's new one must carry the same
            // defaults.
            model.push_back(stateOf(Effect(buttonKinds[b])));
        } else if (op == 2) { // append by key
            const char key = keys[pick(0, 15)];
            app->keyPressed(key);
            // Taken from the app, so this branch does not check which kind a key gives, only that
            // exactly one named record was added at the end.
            model.push_back(stateOf(app->effectChain.back()));
            EXPECT_EQ(model.back().name.empty(), false);
        } else if (op <= 4) { // move the positions, now and then outside the chain
            v1 = pick(-2, n + 1);
            v2 = pick(-2, n + 1);
            app->v1Slider = v1;
            app->v2Slider = v2;
        } else if (op <= 6 && n > 0) { // tune a record
            const int r = pick(0, n - 1);
            Effect& e = app->effectChain[r];
            const int which = pick(0, 2);
            if (which == 0) {
                model[r].mask = pick(0, 7);
                e.channels = model[r].mask;
            } else if (!e.intParams.empty()) {
                // The list is not empty here, so the size minus one cannot go below 0. Values from
                // -600 to 600 go past the slider ranges on purpose and must survive later edits.
                const size_t p = pick(0, static_cast<int>(e.intParams.size()) - 1);
                model[r].ints[p] = pick(-600, 600);
                e.intParams[p] = model[r].ints[p];
            } else {
                // A record without integer parameters is a MULTIPLY, whose single value is the
                // float at index 0.
                model[r].floats[0] = static_cast<float>(pick(-1000, 1000)) / 10.0f;
                e.floatParams[0] = model[r].floats[0];
            }
        } else if (op <= 8 || op == 10) { // exchange
            // Operations 5 and 6 also land here when the chain is empty, as there is no record to
            // tune; the exchange then moves nothing.
            app->swapButton.click();
            // As unsigned, a negative position becomes a huge number, so one comparison rejects
            // both ends: -1 turns into 4294967295.
            if (static_cast<unsigned>(v1) < model.size() && static_cast<unsigned>(v2) < model.size() &&
                v1 != v2) {
                std::swap(model[v1], model[v2]);
            }
        } else { // delete
            app->deleteButton.click();
            if (static_cast<unsigned>(v1) < model.size()) {
                model.erase(model.begin() + v1);
                const int last = static_cast<int>(model.size()) - 1;
                // The order of min and max matters for the emptied chain: last is -1, min gives -1
                // and max lifts it to 0. A successful delete also pulls an outside V2 back in,
                // such as -2 to 0.
                v1 = std::max(0, std::min(v1, last));
                v2 = std::max(0, std::min(v2, last));
            }
        }
        // Compared after every step, so the message names the first edit that went wrong.
        ASSERT_EQ(chain(), model) << "step " << step;
        ASSERT_EQ(app->v1Slider, v1) << "step " << step;
        ASSERT_EQ(app->v2Slider, v2) << "step " << step;
        ASSERT_EQ(app->v1Slider.getMax(), std::max(static_cast<int>(model.size()) - 1, 0));
    }
    // Guards the test itself: a nearly empty chain at the end would suggest that the mix of
    // operations gave the edits little to work on.
    EXPECT_GT(model.size(), 5u);
}
