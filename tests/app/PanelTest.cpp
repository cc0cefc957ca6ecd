// The two panels' contents, their rebuild and drawing places, and the keyboard.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "HeadlessApp.h"

namespace {

// One line per control, nested controls indented: "Input mode int 0 [0..6]", "button ...",
// "group Effect-chain".
void describe(const ofxGuiGroup& group, const std::string& indent, std::vector<std::string>& out) {
    for (size_t i = 0; i < group.getNumControls(); ++i) {
        const ofxBaseGui* control = group.getControl(i);
        std::ostringstream line;
        line << indent;
        // Groups are tested first and finished here: the group's own line goes out before those of
        // its children, and continue skips the single-line path. The list therefore reads from top
        // to bottom as the panel is nested.
        if (const auto* nested = dynamic_cast<const ofxGuiGroup*>(control)) {
            out.push_back(indent + "group " + nested->getName());
            describe(*nested, indent + "  ", out);
            continue;
        }
        if (const auto* s = dynamic_cast<const ofxSlider<int>*>(control)) {
            line << s->getName() << " int " << s->getParameter().get() << " [" << s->getMin()
                 << ".." << s->getMax() << "]";
        } else if (const auto* f = dynamic_cast<const ofxSlider<float>*>(control)) {
            // The stream prints six significant digits, so 0.22f appears as 0.22 and 1.0f as 1.
            // Tests that need the exact float compare the slider itself.
            line << f->getName() << " float " << f->getParameter().get() << " [" << f->getMin()
                 << ".." << f->getMax() << "]";
        } else if (dynamic_cast<const ofxButton*>(control)) {
            line << "button " << control->getName();
        } else {
            // A control of another type still yields a line, so it shows up as a mismatch instead
            // of vanishing from the list.
            line << "? " << control->getName();
        }
        out.push_back(line.str());
    }
}

// Lists the panel's children without indent; the panel's own name is not part of the result.
std::vector<std::string> contents(const ofxGuiGroup& panel) {
    std::vector<std::string> lines;
    describe(panel, "", lines);
    return lines;
}

// The letter in brackets is the key that appends the same effect, as KeyTable checks.
const std::vector<std::string> addButtonLines = {
    "button Add (X)OR effect",      "button Add (O)R effect",     "button Add (A)ND effect",
    "button Add (R)OLL effect",     "button Add (M)ODULATE effect", "button Add M(U)LT effect",
    "button Add MO(D) effect",      "button Add (L)IMIT effect",
};

// Takes a by value, so it can append to its own copy and leave the caller's list unchanged.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class Panels : public HeadlessApp {
  protected:
    // Keeps the group line and the records under it, so a test can check the chain without
    // repeating V1, V2 and the two buttons. This relies on those four being the last entries of
    // the panel.
    std::vector<std::string> chainGroupLines() const {
        std::vector<std::string> lines = contents(app->chainPanel);
        // Drop the four fixed entries below the group.
        lines.resize(lines.size() - 4);
        return lines;
    }
    // last is the highest record index, the chain length less one. The V1 and V2 values are read
    // from the sliders, so a comparison with these lines checks order and ranges while the present
    // values pass as they are.
    std::vector<std::string> fixedChainLines(int last) const {
        const std::string range = " [0.." + std::to_string(last) + "]";
        return {"V1 int " + std::to_string(app->v1Slider) + range,
                "V2 int " + std::to_string(app->v2Slider) + range, "button Delete V1",
                "button Swap V1 and V2"};
    }
};

TEST_F(Panels, ContentsAfterStart) {
    EXPECT_EQ(contents(app->controlPanel),
              concat({"Input mode int 0 [0..6]", "Neighbourhood distance int 8 [0..32]",
                      "Initialization float 1 [0..10]", "Transmission float 0.22 [0..2]",
                      "Edge mode int 0 [0..2]"},
                     addButtonLines));
    // An empty chain still has its group, and both ranges are 0..0 rather than ending at -1.
    EXPECT_EQ(contents(app->chainPanel),
              (std::vector<std::string>{"group Effect-chain", "V1 int 0 [0..0]", "V2 int 0 [0..0]",
                                        "button Delete V1", "button Swap V1 and V2"}));
    EXPECT_EQ(app->controlPanel.getName(), "");
    EXPECT_EQ(app->chainPanel.getName(), "");
    EXPECT_EQ(app->controlPanel.getFilename(), "settings.xml");
    EXPECT_EQ(app->chainPanel.getFilename(), "settings.xml");
    // The text above is rounded to six digits; this pins the exact float that the field tests
    // compute with.
    EXPECT_EQ(app->transmissionSlider, 0.22f);
}

TEST_F(Panels, EveryControlHasTheDefaultSize) {
    // Pointers to the base class let buttons and both slider types share one loop. The width of
    // 200 checked here is also what PlacedAtTheTopCorners subtracts from the window width.
    std::vector<const ofxBaseGui*> controls = {&app->deleteButton, &app->swapButton,
                                               &app->v1Slider, &app->v2Slider,
                                               &app->inputModeSlider, &app->distanceSlider,
                                               &app->edgeModeSlider, &app->initializationSlider,
                                               &app->transmissionSlider};
    for (const ofxButton& b : app->addButtons) controls.push_back(&b);
    for (const ofxBaseGui* c : controls) {
        EXPECT_EQ(c->getWidth(), 200.0f) << c->getName();
        EXPECT_EQ(c->getHeight(), 18.0f) << c->getName();
    }
}

TEST_F(Panels, ChainGroupAfterXorThenLimit) {
    app->addEffect(XOR);
    app->addEffect(LIMIT);
    // Two records give V1 and V2 the range 0..1. The values shown are the start parameters of each
    // kind: 128 for XOR, 64 and 192 as the limits of LIMIT.
    EXPECT_EQ(contents(app->chainPanel),
              concat({"group Effect-chain", "  group 0 - XOR", "    Channels int 7 [0..7]",
                      "    Value int 128 [0..255]", "  group 1 - LIMIT", "    Channels int 7 [0..7]",
                      "    Lower int 64 [-512..512]", "    Upper int 192 [-512..512]",
                      "    Modulate in range int 0 [0..1]"},
                     fixedChainLines(1)));
}

TEST_F(Panels, MultiplyShowsAnIntMaskAndAFloatValue) {
    app->addEffect(MULTIPLY);
    EXPECT_EQ(chainGroupLines(),
              (std::vector<std::string>{"group Effect-chain", "  group 0 - MULTIPLY",
                                        "    Channels int 7 [0..7]",
                                        "    Value float 1 [-100..100]"}));
}

TEST_F(Panels, ElevenRecordsNumberedWithoutLeadingZeros) {
    // Eleven records are the fewest that reach a two-digit number, since numbering starts at 0 and
    // the last is 10.
    const EffectKind kinds[] = {XOR, AND, OR, ROLL, MODULATE, MULTIPLY, MOD, LIMIT, XOR, AND, MOD};
    for (EffectKind k : kinds) app->addEffect(k);
    // The chain group is the panel's first control, ahead of V1, V2 and the buttons.
    const auto* chain = dynamic_cast<const ofxGuiGroup*>(app->chainPanel.getControl(0));
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->getNumControls(), 11u);
    const char* names[] = {"0 - XOR",      "1 - AND",      "2 - OR",  "3 - ROLL",
                           "4 - MODULATE", "5 - MULTIPLY", "6 - MOD", "7 - LIMIT",
                           "8 - XOR",      "9 - AND",      "10 - MOD"};
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(chain->getControl(i)->getName(), names[i]);
    EXPECT_EQ(app->v1Slider.getMax(), 10);
    EXPECT_EQ(app->v2Slider.getMax(), 10);
}

TEST_F(Panels, GroupsFollowDeletesAndSwaps) {
    app->addEffect(XOR);
    app->addEffect(MOD);
    // V1 still stands at 0, so the swap exchanges records 0 and 1 and turns XOR, MOD into MOD,
    // XOR. The names found below show that the numbers follow the position while the kind moves
    // with its record.
    app->v2Slider = 1;
    app->swapEffects();
    EXPECT_NE(app->chainPanel.find("Effect-chain/0 - MOD/Value"), nullptr);
    EXPECT_NE(app->chainPanel.find("Effect-chain/1 - XOR/Value"), nullptr);

    app->addEffect(LIMIT);
    // deleteEffect removes the record that V1 names. The chain is MOD, XOR, LIMIT, so V1 = 2
    // removes LIMIT and V1 = 0 then removes MOD, leaving XOR renumbered to 0. V2 = 2 is left
    // beyond the shrinking range and has to end at 0.
    app->v1Slider = 2;
    app->v2Slider = 2;
    EXPECT_EQ(app->v1Slider.getMax(), 2);
    app->deleteEffect();
    app->v1Slider = 0;
    app->deleteEffect();
    EXPECT_EQ(chainGroupLines(),
              (std::vector<std::string>{"group Effect-chain", "  group 0 - XOR",
                                        "    Channels int 7 [0..7]",
                                        "    Value int 128 [0..255]"}));
    // Three records down to one: both ranges shrink to 0..0.
    EXPECT_EQ(contents(app->chainPanel).back(), "button Swap V1 and V2");
    EXPECT_EQ(app->v1Slider.getMax(), 0);
    EXPECT_EQ(app->v2Slider.getMax(), 0);
    EXPECT_EQ(app->v1Slider, 0);
    EXPECT_EQ(app->v2Slider, 0);
}

TEST_F(Panels, FieldSettingsSurviveRebuilds) {
    // Each value differs from its start value, so a rebuild that put the defaults back would show.
    // The key, the append and the direct call then reach the rebuild by three routes.
    app->inputModeSlider.setFromUser(6);
    app->distanceSlider.setFromUser(20);
    app->initializationSlider.setFromUser(2.5f);
    app->transmissionSlider.setFromUser(1.5f);
    app->edgeModeSlider.setFromUser(2);
    app->keyPressed('q');
    app->addEffect(XOR);
    app->rebuildGui();
    const std::vector<std::string> lines = contents(app->controlPanel);
    // The first five lines are the field settings; the rest are the append buttons, which carry no
    // value.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"Input mode int 6 [0..6]",
                                        "Neighbourhood distance int 20 [0..32]",
                                        "Initialization float 2.5 [0..10]",
                                        "Transmission float 1.5 [0..2]", "Edge mode int 2 [0..2]"}));
}

TEST_F(Panels, ChainSliderEditsTheRecord) {
    app->addEffect(XOR);
    app->addEffect(MULTIPLY);
    // A path names the group, the numbered record and the control. The sliders are looked up after
    // both appends, so the test holds no pointer across a rebuild.
    auto* value = dynamic_cast<ofxSlider<int>*>(app->chainPanel.find("Effect-chain/0 - XOR/Value"));
    auto* mask = dynamic_cast<ofxSlider<int>*>(app->chainPanel.find("Effect-chain/0 - XOR/Channels"));
    auto* factor =
        dynamic_cast<ofxSlider<float>*>(app->chainPanel.find("Effect-chain/1 - MULTIPLY/Value"));
    ASSERT_NE(value, nullptr);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(factor, nullptr);
    // Each edit has to arrive in the record at once, with no rebuild or frame in between. The
    // checks cover the three targets: an integer parameter, the channel mask and a float
    // parameter.
    value->setFromUser(5);
    mask->setFromUser(3);
    factor->setFromUser(-2.5f);
    EXPECT_EQ(app->effectChain[0].intParams[0], 5);
    EXPECT_EQ(app->effectChain[0].channels, 3);
    EXPECT_EQ(app->effectChain[1].floatParams[0], -2.5f);
    // The slider keeps the performer inside the parameter's range.
    value->setFromUser(1000);
    EXPECT_EQ(app->effectChain[0].intParams[0], 255);
}

TEST_F(Panels, ChainValuesSurviveRebuildsAndGrowth) {
    app->addEffect(MOD);
    // Written to the record directly, so the slider has to pick up 7 from there. The twenty
    // appends then grow the chain to 21 records; if its storage moves on the way, a slider still
    // tied to the old place would miss this value or lose the later edit to 9.
    app->effectChain[0].intParams[0] = 7;
    for (int i = 0; i < 20; ++i) app->addEffect(XOR);
    auto* slider = dynamic_cast<ofxSlider<int>*>(app->chainPanel.find("Effect-chain/0 - MOD/Value"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getParameter().get(), 7);
    slider->setFromUser(9);
    EXPECT_EQ(app->effectChain[0].intParams[0], 9);
}

// --- Drawing places ---------------------------------------------------------------------

TEST_F(Panels, PlacedAtTheTopCorners) {
    // draw() sets the places from the last window width. There is no lower limit: width 300 puts
    // the chain panel at x = 100, and width 0 puts it at -200.
    for (int width : {1024, 1280, 300, 0}) {
        app->windowResized(width, 700);
        app->draw();
        EXPECT_EQ(app->controlPanel.getX(), 0.0f);
        EXPECT_EQ(app->controlPanel.getY(), 0.0f);
        EXPECT_EQ(app->chainPanel.getX(), static_cast<float>(width) - 200.0f) << width;
        EXPECT_EQ(app->chainPanel.getY(), 0.0f);
    }
}

TEST_F(Panels, HiddenPanelsAreNotPlaced) {
    // With the panels hidden, draw() has to leave the positions set by hand; visible ones would
    // move to x = 0 and x = 824 at a window width of 1024.
    app->hideGui = true;
    app->controlPanel.setPosition(5, 6);
    app->chainPanel.setPosition(7, 8);
    app->draw();
    EXPECT_EQ(app->controlPanel.getX(), 5.0f);
    EXPECT_EQ(app->chainPanel.getX(), 7.0f);
}

// --- The keyboard -----------------------------------------------------------------------

TEST_F(Panels, KeyTable) {
    struct Case {
        int key;
        int32_t appends; // the kind appended, or -1
        bool toggles;
    };
    // Letters work in both cases. 'x' + 256 has the same low byte as 'x' and must still do
    // nothing, so the key has to be compared as a whole int and not cut to a char.
    const Case cases[] = {
        {'x', XOR, false},      {'X', XOR, false},      {'a', AND, false},
        {'A', AND, false},      {'o', OR, false},       {'O', OR, false},
        {'r', ROLL, false},     {'R', ROLL, false},     {'m', MODULATE, false},
        {'M', MODULATE, false}, {'u', MULTIPLY, false}, {'U', MULTIPLY, false},
        {'d', MOD, false},      {'D', MOD, false},      {'l', LIMIT, false},
        {'L', LIMIT, false},    {'h', -1, true},        {'H', -1, true},
        {'s', -1, false},       {'S', -1, false},       {'q', -1, false},
        {'1', -1, false},       {' ', -1, false},       {0, -1, false},
        {-1, -1, false},        {OF_KEY_LEFT, -1, false}, {'x' + 256, -1, false},
    };
    // MOD stands at the front and V1 points at it, so a key that deleted a record would remove
    // this one and be caught by the front check.
    app->addEffect(MOD);
    app->v1Slider = 0;
    app->v2Slider = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        const size_t before = app->effectChain.size();
        const bool hidden = app->hideGui;
        // Moves the panel away from where a rebuild puts it. Finding x back at 10 after the key
        // shows that the rebuild took place, even for keys without an action.
        app->chainPanel.setPosition(123, 45);
        app->keyPressed(k.key);
        EXPECT_EQ(app->effectChain.size(), before + (k.appends >= 0 ? 1 : 0));
        if (k.appends >= 0) {
            EXPECT_EQ(app->effectChain.back().kind, k.appends);
        }
        // Compared with the state before the key, because the rows share one app: 'h' hides the
        // panels and 'H' in the next row shows them again.
        EXPECT_EQ(app->hideGui, k.toggles ? !hidden : hidden);
        EXPECT_EQ(app->chainPanel.getX(), 10.0f); // every key rebuilds
        // The group, V1, V2 and two buttons make five; a rebuild that added to the old contents
        // instead of replacing them would give more.
        EXPECT_EQ(app->chainPanel.getNumControls(), 5u);
        EXPECT_EQ(app->effectChain.front().kind, MOD); // no key deletes or exchanges
    }
}

TEST_F(Panels, AppendKeyShowsTheRecordAtOnce) {
    // The panel is read straight after the key, with no draw() or frame in between, so the rebuild
    // has to come after the append within keyPressed.
    app->keyPressed('l');
    EXPECT_EQ(chainGroupLines(),
              (std::vector<std::string>{"group Effect-chain", "  group 0 - LIMIT",
                                        "    Channels int 7 [0..7]", "    Lower int 64 [-512..512]",
                                        "    Upper int 192 [-512..512]",
                                        "    Modulate in range int 0 [0..1]"}));
}

TEST_F(Panels, HideThenShowKeepsTheChain) {
    app->addEffect(XOR);
    app->keyPressed('h');
    EXPECT_TRUE(app->hideGui);
    app->keyPressed('H');
    EXPECT_FALSE(app->hideGui);
    EXPECT_EQ(app->effectChain.size(), 1u);
}

TEST_F(Panels, UnknownKeyLeavesSettingsAlone) {
    // Both values differ from the start values 0 and 0.22, so a key that reset the settings would
    // show. '7' also checks that digits do not select an input mode.
    app->inputModeSlider = 3;
    app->transmissionSlider = 0.5f;
    app->keyPressed('q');
    app->keyPressed('7');
    EXPECT_EQ(app->inputModeSlider, 3);
    EXPECT_EQ(app->transmissionSlider, 0.5f);
    EXPECT_FALSE(app->hideGui);
    EXPECT_TRUE(app->effectChain.empty());
}
