// Controls without a window: groups refer to added controls and own what they build from a
// parameter group; sliders clamp what the performer sets; buttons call back once per click.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ofLog.h"
#include "ofxGui.h"

namespace {

// Drives panels, nested groups, sliders and buttons with no window and checks what they hold
// afterwards. Parameters are packed into parameter groups, which a panel turns into nested groups
// of sliders; the tests reach those sliders by label path and compare pointers, values and
// heights. Parameter copies share one value, so an edit through a slider shows in the parameter it
// was built from, and the other way round. Controls added directly stay owned by the fixture or
// the test, so a panel can be cleared and refilled with them. Expected heights are a row count
// times 18.
ofParameterGroup record(const std::string& name, ofParameter<int> channels,
                        std::vector<ofParameter<int>> ints, std::vector<ofParameter<float>> floats) {
    ofParameterGroup group;
    group.setName(name);
    group.add(channels);
    for (auto& p : ints) group.add(p);
    for (auto& p : floats) group.add(p);
    return group;
}

// A chain of two records, an XOR and a MULTIPLY, as the instrument builds it.
struct Chain {
    ofParameter<int> xorChannels{"Channels", 7, 0, 7};
    ofParameter<int> xorValue{"Value", 128, 0, 255};
    ofParameter<int> mulChannels{"Channels", 7, 0, 7};
    ofParameter<float> mulValue{"Value", 1.0f, -100.0f, 100.0f};

    // Makes new group objects on each call, but the handles inside share the members' values. Two
    // calls therefore give different groups over the same four parameters, which is what a rebuild
    // needs.
    ofParameterGroup group() {
        ofParameterGroup chain;
        chain.setName("Effect-chain");
        chain.add(record("0 - XOR", xorChannels, {xorValue}, {}));
        chain.add(record("1 - MULTIPLY", mulChannels, {}, {mulValue}));
        return chain;
    }
};

class GroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        panel.setup("", "settings.xml", 10, 10);
        inputMode.setup("Input mode", 0, 0, 6, 200, 18);
        gain.setup("Transmission", 0.22f, 0.0f, 2.0f, 200, 18);
        button.setup("Delete V1", 200, 18);
    }
    ofxPanel panel;
    ofxSlider<int> inputMode;
    ofxSlider<float> gain;
    ofxButton button;
    Chain chain;
};

TEST_F(GroupTest, AddRefersToControlsInOrder) {
    panel.add(inputMode);
    panel.add(gain);
    panel.add(button);
    ASSERT_EQ(panel.getNumControls(), 3u);
    // Comparing addresses shows that the panel refers to the caller's control and has not stored a
    // copy.
    EXPECT_EQ(panel.getControl(0), &inputMode);
    EXPECT_EQ(panel.getControl(1), &gain);
    EXPECT_EQ(panel.getControl(2), &button);
    EXPECT_FLOAT_EQ(panel.getHeight(), 4 * 18.0f); // header and three rows
}

TEST_F(GroupTest, ClearKeepsAddedControlsAlive) {
    panel.add(inputMode);
    // Set to something other than the setup value 0, so a control that was reset by clear() would
    // show.
    inputMode = 4;
    panel.clear();
    EXPECT_EQ(panel.getNumControls(), 0u);
    EXPECT_EQ(inputMode, 4); // still ours, still usable
    panel.add(inputMode);
    EXPECT_EQ(panel.getControl(0), &inputMode);
}

TEST_F(GroupTest, ParameterGroupBecomesNestedGroupsInOrder) {
    // The group passed in is a temporary that is gone after this statement. The sliders built from
    // it can rely only on the value objects they share with the chain.
    panel.add(chain.group());
    panel.add(inputMode);
    ASSERT_EQ(panel.getNumControls(), 2u);
    auto* chainGroup = dynamic_cast<ofxGuiGroup*>(panel.getControl(0));
    ASSERT_NE(chainGroup, nullptr);
    EXPECT_EQ(chainGroup->getName(), "Effect-chain");
    ASSERT_EQ(chainGroup->getNumControls(), 2u);

    auto* first = dynamic_cast<ofxGuiGroup*>(chainGroup->getControl(0));
    auto* second = dynamic_cast<ofxGuiGroup*>(chainGroup->getControl(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getName(), "0 - XOR");
    EXPECT_EQ(second->getName(), "1 - MULTIPLY");
    ASSERT_EQ(second->getNumControls(), 2u);
    // The slider type follows the parameter type. Channels comes first because record() adds it
    // before the other values.
    EXPECT_NE(dynamic_cast<ofxSlider<int>*>(second->getControl(0)), nullptr);
    auto* value = dynamic_cast<ofxSlider<float>*>(second->getControl(1));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getName(), "Value");
    EXPECT_EQ(value->getMin(), -100.0f);
    EXPECT_EQ(value->getMax(), 100.0f);
    // header + chain title + two record titles + four sliders + input mode
    EXPECT_FLOAT_EQ(panel.getHeight(), 9 * 18.0f);
}

// A group with nothing in it still takes one row for its title, so an empty chain can still be
// found by name.
TEST_F(GroupTest, EmptyParameterGroupShowsItsTitleOnly) {
    ofParameterGroup empty;
    empty.setName("Effect-chain");
    panel.add(empty);
    auto* group = dynamic_cast<ofxGuiGroup*>(panel.find("Effect-chain"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getNumControls(), 0u);
    EXPECT_FLOAT_EQ(group->getHeight(), 18.0f);
}

TEST_F(GroupTest, BuiltSlidersShareTheParametersValues) {
    panel.add(chain.group());
    // The path starts at the panel's children; the panel's own name is not part of it.
    auto* value = dynamic_cast<ofxSlider<int>*>(panel.find("Effect-chain/0 - XOR/Value"));
    ASSERT_NE(value, nullptr);
    // The edit goes from slider to parameter here, and from parameter to slider two lines on. Both
    // 5 and 9 lie within 0 to 255, so clamping plays no part.
    value->setFromUser(5);
    EXPECT_EQ(chain.xorValue.get(), 5);
    chain.xorValue = 9;
    EXPECT_EQ(*value, 9);
}

TEST_F(GroupTest, FindResolvesLabelPaths) {
    panel.add(chain.group());
    panel.add(inputMode);
    panel.add(button);
    struct Case {
        const char* path;
        bool found;
    };
    // Matching is exact and case-sensitive, one label per level. "Input mode/Value" and
    // ".../Value/More" fail because a slider has no children, and a leading slash is not skipped.
    const Case cases[] = {
        {"Input mode", true},
        {"Delete V1", true},
        {"Effect-chain", true},
        {"Effect-chain/0 - XOR/Value", true},
        {"Effect-chain/1 - MULTIPLY/Channels", true},
        {"Effect-chain/2 - MOD/Value", false},
        {"Effect-chain/0 - XOR/Value/More", false},
        {"Input mode/Value", false},
        {"effect-chain/0 - XOR/Value", false},
        {"", false},
        {"/Input mode", false},
    };
    for (const Case& c : cases) EXPECT_EQ(panel.find(c.path) != nullptr, c.found) << c.path;
    EXPECT_EQ(panel.find("Input mode"), &inputMode);
    // The two "Channels" are told apart by their group.
    EXPECT_NE(panel.find("Effect-chain/0 - XOR/Channels"),
              panel.find("Effect-chain/1 - MULTIPLY/Channels"));
}

// Log sink that ignores level and text and adds one to the int behind the user pointer, so a line
// of any level counts.
void countLine(ofLogLevel, const std::string&, void* user) { ++*static_cast<int*>(user); }

// A rebuild after a key press takes back the records built from the same values (renamed
// when they moved up), and builds afresh only what is new or different.
TEST_F(GroupTest, RebuildTakesBackRecordsBuiltFromTheSameValues) {
    ofParameter<int> orChannels{"Channels", 7, 0, 7};
    ofParameter<int> orValue{"Value", 1, 0, 255};
    // Follows the order of a real rebuild: clear, then refill. The records arrive as new group
    // objects each time, so an old record can be recognised only by the value objects inside it.
    // The input mode has to be added again because clear() dropped it.
    const auto rebuild = [&](std::vector<ofParameterGroup> records) {
        panel.clear();
        ofParameterGroup group;
        group.setName("Effect-chain");
        for (const ofParameterGroup& r : records) group.add(r);
        panel.add(group);
        panel.add(inputMode);
    };
    const auto xorRecord = [&](const std::string& name) { return record(name, chain.xorChannels, {chain.xorValue}, {}); };
    const auto mulRecord = [&](const std::string& name) { return record(name, chain.mulChannels, {}, {chain.mulValue}); };
    const auto orRecord = [&](const std::string& name) { return record(name, orChannels, {orValue}, {}); };

    rebuild({xorRecord("0 - XOR"), mulRecord("1 - MULTIPLY")});
    // Kept only to compare addresses after later rebuilds. These pointers are not dereferenced,
    // since a rebuild may have deleted the slider behind them.
    ofxBaseGui* xorValue = panel.find("Effect-chain/0 - XOR/Value");
    ofxBaseGui* mulValue = panel.find("Effect-chain/1 - MULTIPLY/Value");
    ASSERT_NE(xorValue, nullptr);
    ASSERT_NE(mulValue, nullptr);

    // Appended: both records kept, the new one built.
    rebuild({xorRecord("0 - XOR"), mulRecord("1 - MULTIPLY"), orRecord("2 - OR")});
    EXPECT_EQ(panel.find("Effect-chain/0 - XOR/Value"), xorValue);
    EXPECT_EQ(panel.find("Effect-chain/1 - MULTIPLY/Value"), mulValue);
    ofxBaseGui* orSlider = panel.find("Effect-chain/2 - OR/Value");
    ASSERT_NE(orSlider, nullptr);
    // Header, chain title, three records of three rows each (a title and two sliders) and the
    // input mode: 12 rows, 216 in all.
    EXPECT_FLOAT_EQ(panel.getHeight(), (1 + 1 + 3 * 3 + 1) * 18.0f);

    // The first deleted: the others move up under their new numbers.
    rebuild({mulRecord("0 - MULTIPLY"), orRecord("1 - OR")});
    // This is the slider first found under "1 - MULTIPLY". Its record moved up and took the new
    // name without being built again.
    EXPECT_EQ(panel.find("Effect-chain/0 - MULTIPLY/Value"), mulValue);
    EXPECT_EQ(panel.find("Effect-chain/1 - OR/Value"), orSlider);
    EXPECT_EQ(panel.find("Effect-chain/1 - MULTIPLY"), nullptr);

    // Other values at a position (another record's parameters, or one parameter more): new
    // sliders bound to those.
    ofParameter<float> extra{"Factor", 2.0f, 0.0f, 4.0f};
    // MULTIPLY now has three parameters where the kept record had two. XOR was left out of the
    // previous rebuild, so there is no XOR record to take back.
    rebuild({record("0 - MULTIPLY", chain.mulChannels, {}, {chain.mulValue, extra}), xorRecord("1 - XOR")});
    auto* factor = dynamic_cast<ofxSlider<float>*>(panel.find("Effect-chain/0 - MULTIPLY/Factor"));
    ASSERT_NE(factor, nullptr);
    // The Value parameter is the same as before, yet its slider is new: one more parameter makes
    // the whole record a new one.
    EXPECT_NE(panel.find("Effect-chain/0 - MULTIPLY/Value"), mulValue);
    auto* value = dynamic_cast<ofxSlider<int>*>(panel.find("Effect-chain/1 - XOR/Value"));
    ASSERT_NE(value, nullptr);
    value->setFromUser(7);
    EXPECT_EQ(chain.xorValue.get(), 7);
    factor->setFromUser(3.0f);
    EXPECT_EQ(extra.get(), 3.0f);
    // The chain's first record now has four rows and the second three, so 1 + 1 + 4 + 3 + 1 = 10
    // rows, or 180.
    EXPECT_FLOAT_EQ(panel.getHeight(), (1 + 1 + 4 + 3 + 1) * 18.0f);
}

TEST_F(GroupTest, GroupThatHoldsItselfIsShownOnceWithOneLine) {
    int lines = 0;
    ofSetLogSink(&countLine, &lines);
    ofParameterGroup loop;
    loop.setName("Loop");
    loop.add(chain.xorValue);
    // Copies of a group share its contents, so the group now contains itself. Building controls
    // from it without a check would never end.
    loop.add(loop);
    panel.add(loop);
    auto* group = dynamic_cast<ofxGuiGroup*>(panel.find("Loop"));
    ASSERT_NE(group, nullptr);
    // Only the XOR slider is built. The inner mention of the group is left out and accounts for
    // the single log line.
    EXPECT_EQ(group->getNumControls(), 1u);
    EXPECT_EQ(lines, 1);
    // Takes the sink off while the counter it points to is still in scope.
    ofSetLogSink(nullptr, nullptr);
    loop.clear(); // break the cycle so the value object can go
}

TEST(Slider, SetupTakesLabelValueMinMaxAndSize) {
    ofxSlider<float> s;
    // Value, minimum and maximum are all different, so two swapped arguments would fail a check
    // below.
    s.setup("Initialization", 1.0f, 0.0f, 10.0f, 200, 18);
    EXPECT_EQ(s.getName(), "Initialization");
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(s.getMin(), 0.0f);
    EXPECT_EQ(s.getMax(), 10.0f);
    EXPECT_EQ(s.getWidth(), 200.0f);
    EXPECT_EQ(s.getHeight(), 18.0f);
}

TEST(Slider, UserEditsClampToTheRange) {
    struct Case {
        int set;
        int expected;
    };
    // With the range 0 to 6, 7 becomes 6 and -1 becomes 0, while the bounds themselves pass
    // unchanged. The smallest int is written as a subtraction because 2147483648 does not fit an
    // int.
    const Case cases[] = {{3, 3}, {-1, 0}, {0, 0}, {6, 6}, {7, 6}, {-2147483647 - 1, 0}};
    for (const Case& c : cases) {
        ofxSlider<int> s;
        s.setup("Input mode", 2, 0, 6);
        s.setFromUser(c.set);
        EXPECT_EQ(s, c.expected) << c.set;
    }
    ofxSlider<float> f;
    f.setup("Transmission", 0.22f, 0.0f, 2.0f);
    f.setFromUser(2.5f);
    EXPECT_EQ(f, 2.0f);
    // NaN compares false with both bounds, so a clamp made only of comparisons could let it
    // through. The slider keeps the 2.0 it had.
    f.setFromUser(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(f, 2.0f);
}

TEST(Slider, AssignmentDoesNotClampAndNotifies) {
    ofxSlider<int> s;
    s.setup("Neighbourhood distance", 8, 0, 32);
    int heard = 0;
    // Listens on the slider's own parameter, which shows that assigning to the slider is announced
    // there. The 100 lies well above the maximum of 32 and arrives as it is; only setFromUser()
    // clamps.
    s.getParameter().addListener([&](int& v) { heard = v; });
    s = 100;
    EXPECT_EQ(s, 100);
    EXPECT_EQ(heard, 100);
}

TEST(Slider, SetMaxChangesOnlyTheUpperBound) {
    ofxSlider<int> v1;
    v1.setup("V1", 2, 0, 4);
    // The new maximum 1 is below the current value 2, so a setMax() that also clamped would be
    // caught.
    v1.setMax(1);
    EXPECT_EQ(v1.getMin(), 0);
    EXPECT_EQ(v1.getMax(), 1);
    EXPECT_EQ(v1, 2); // the chain operations keep it in range, not the slider
}

TEST(Slider, SettingsTextRoundTripsAndRejectsNonNumbers) {
    ofxSlider<float> f;
    f.setup("Transmission", 0.22f, 0.0f, 2.0f);
    // The text is short but must read back to exactly the same float, as the equality check on g
    // demands.
    EXPECT_EQ(f.valueToString(), "0.22");
    ofxSlider<float> g;
    g.setup("Other", 0.0f, 0.0f, 2.0f);
    EXPECT_TRUE(g.setValueFromString(f.valueToString()));
    EXPECT_EQ(g, f);

    struct Case {
        const char* text;
        bool accepted;
        int expected;
    };
    // Each slider starts at 2, so an expected 2 means the text was refused. Blanks around a number
    // are allowed. Whole numbers out of range are clamped, even those too large for an int:
    // 99999999999 gives 6. Fractions, exponents and hex are refused.
    const Case cases[] = {{"3", true, 3},       {" 4\n", true, 4}, {"-5", true, 0},
                          {"99", true, 6},       {"abc", false, 2}, {"", false, 2},
                          {"3.5", false, 2},     {"3x", false, 2},  {"99999999999", true, 6},
                          {"-99999999999", true, 0}, {"1e-50", false, 2},
                          {"0x3", false, 2}};
    for (const Case& c : cases) {
        ofxSlider<int> s;
        s.setup("Input mode", 2, 0, 6);
        EXPECT_EQ(s.setValueFromString(c.text), c.accepted) << c.text;
        EXPECT_EQ(s, c.expected) << c.text;
    }
    // Unlike an oversized whole number, a number beyond the float range is refused and not
    // clamped, so 1e99 leaves 1.0 in place and does not give 10.
    for (const char* bad : {"nan", "inf", "-inf", "1e99", "-1e400"}) {
        ofxSlider<float> h;
        h.setup("Initialization", 1.0f, 0.0f, 10.0f);
        EXPECT_FALSE(h.setValueFromString(bad)) << bad;
        EXPECT_EQ(h, 1.0f) << bad;
    }
    ofxSlider<float> tiny; // too small for a float is still a number: 0
    // The range reaches below zero so that the 0 must come from the text and not from clamping to
    // the minimum.
    tiny.setup("Initialization", 1.0f, -10.0f, 10.0f);
    EXPECT_TRUE(tiny.setValueFromString("1e-50"));
    EXPECT_EQ(tiny, 0.0f);
}

struct Counter {
    int clicks = 0;
    void count() { ++clicks; }
};

TEST(Button, ClickRunsEachListenerOnce) {
    ofxButton button;
    button.setup("Add (X)OR effect");
    Counter a, b;
    button.addListener(&a, &Counter::count);
    button.addListener(&b, &Counter::count);
    button.click();
    EXPECT_EQ(a.clicks, 1);
    EXPECT_EQ(b.clicks, 1);
    // The second click shows that a listener stays registered after it has run.
    button.click();
    EXPECT_EQ(a.clicks, 2);
}

TEST(Draw, WithoutAnImGuiFrameDoesNothing) {
    ofxPanel panel;
    panel.setup();
    ofxSlider<int> s;
    s.setup("Input mode", 0, 0, 6);
    ofxButton b;
    b.setup("Delete V1");
    panel.add(s);
    panel.add(b);
    // Draws the controls through the panel first, then each on its own, as both ways must cope
    // with having no frame.
    panel.draw();
    s.draw();
    b.draw();
    EXPECT_EQ(s, 0);
}

// An application-like owner whose button rebuilds the very panel that holds it.
struct Rebuilder {
    ofxPanel panel;
    ofxButton rebuild;
    ofxSlider<int> mode;
    Chain chain;
    int rebuilds = 0;

    Rebuilder() {
        rebuild.setup("Rebuild");
        // Registered once, outside rebuildPanel(). The button survives every rebuild, so
        // registering it there would add another listener with each click.
        rebuild.addListener(this, &Rebuilder::rebuildPanel);
        mode.setup("Input mode", 0, 0, 6);
        rebuildPanel();
    }
    void rebuildPanel() {
        ++rebuilds;
        // When a click leads here, the button's click() is still running. That works because the
        // panel only refers to the button, so clearing does not destroy it.
        panel.clear();
        panel.setup("", "settings.xml", 10, 10);
        panel.add(chain.group());
        panel.add(mode);
        panel.add(rebuild);
    }
};

TEST(Rebuild, ListenerThatRefillsItsOwnPanelIsSafe) {
    Rebuilder app;
    auto* button = dynamic_cast<ofxButton*>(app.panel.find("Rebuild"));
    ASSERT_EQ(button, &app.rebuild);
    for (int i = 0; i < 3; ++i) button->click();
    // One rebuild from the constructor and three from the clicks.
    EXPECT_EQ(app.rebuilds, 4);
    // Still three controls after four fills, so each clear() removed what the fill before it had
    // added.
    ASSERT_EQ(app.panel.getNumControls(), 3u);
    EXPECT_NE(app.panel.find("Effect-chain/1 - MULTIPLY/Value"), nullptr);
}

} // namespace
