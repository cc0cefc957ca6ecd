// Rebuilding a panel (clear, then refill with a freshly built chain group) as often as a
// performer presses keys must not leave anything behind. Counts live allocations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AllocationCount.h"
#include "ofxGui.h"

namespace {

// Clicks a button whose listener clears and refills the panel that holds it, 20,000 times, then
// checks that neither the number of live allocations nor the handle count of a parameter has
// changed. Each refill makes new groups over the same values, so a group or handle left behind
// would raise one of the two numbers.
struct Record {
    ofParameter<int> channels{"Channels", 7, 0, 7};
    ofParameter<int> lower{"Lower", 64, -512, 512};
    ofParameter<int> upper{"Upper", 192, -512, 512};
    ofParameter<float> factor{"Value", 1.0f, -100.0f, 100.0f};
};

struct Instrument {
    // Each of the four records is constructed on its own. Filling the vector with copies of one
    // record would make all four share the same values.
    std::vector<Record> chain = std::vector<Record>(4);
    ofxPanel panel;
    ofxSlider<int> v1, v2;
    ofxButton remove;

    Instrument() {
        v1.setup("V1", 0, 0, 3);
        v2.setup("V2", 0, 0, 3);
        remove.setup("Delete V1");
        remove.addListener(this, &Instrument::rebuild);
    }
    void rebuild() {
        panel.clear();
        panel.setup("", "settings.xml", 10, 10);
        ofParameterGroup group;
        group.setName("Effect-chain");
        for (size_t i = 0; i < chain.size(); ++i) {
            ofParameterGroup sub;
            sub.setName(std::to_string(i) + " - LIMIT");
            sub.add(chain[i].channels);
            sub.add(chain[i].lower);
            sub.add(chain[i].upper);
            sub.add(chain[i].factor);
            ofParameterGroup deeper; // a group inside the record's group
            deeper.setName("More");
            deeper.add(chain[i].factor);
            sub.add(deeper);
            group.add(sub);
        }
        panel.add(group);
        panel.add(v1);
        panel.add(v2);
        panel.add(remove);
    }
};

TEST(GuiMemory, TwentyThousandRebuildsLeaveNothingBehind) {
    Instrument instrument;
    // The constructor does not fill the panel, so the first click does. The counts are taken only
    // after ten clicks, once the panel has been refilled several times.
    for (int i = 0; i < 10; ++i) instrument.remove.click();
    const long before = testsupport::allocationsLive();
    const long parameterUses = instrument.chain[0].factor.useCount();
    for (int i = 0; i < 20000; ++i) instrument.remove.click();
    EXPECT_EQ(testsupport::allocationsLive(), before);
    EXPECT_EQ(instrument.chain[0].factor.useCount(), parameterUses);
    ASSERT_NE(instrument.panel.find("Effect-chain/3 - LIMIT/More/Value"), nullptr);
}

} // namespace
