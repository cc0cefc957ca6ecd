#pragma once
// Every slider reachable from a panel, nested groups included, for tests that edit or check
// controls without knowing the panels' layout.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ofxGui.h"

struct PanelSliders {
    std::vector<ofxSlider<int>*> ints;
    std::vector<ofxSlider<float>*> floats;

    void collect(const ofxGuiGroup& group) {
        for (size_t i = 0; i < group.getNumControls(); ++i) {
            ofxBaseGui* control = group.getControl(i);
            if (auto* s = dynamic_cast<ofxSlider<int>*>(control)) {
                ints.push_back(s);
            } else if (auto* s = dynamic_cast<ofxSlider<float>*>(control)) {
                floats.push_back(s);
            } else if (auto* g = dynamic_cast<ofxGuiGroup*>(control)) {
                collect(*g);
            }
        }
    }
    size_t size() const { return ints.size() + floats.size(); }
};

// The values of a set of sliders, floats kept as bits so that NaN compares equal to itself.
struct SliderValues {
    std::vector<int> ints;
    std::vector<uint32_t> floatBits;

    static SliderValues of(const PanelSliders& sliders) {
        SliderValues v;
        for (const auto* s : sliders.ints) v.ints.push_back(*s);
        for (const auto* s : sliders.floats) {
            const float f = *s;
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            v.floatBits.push_back(bits);
        }
        return v;
    }
    void restore(const PanelSliders& sliders) const {
        for (size_t i = 0; i < ints.size(); ++i) *sliders.ints[i] = ints[i];
        for (size_t i = 0; i < floatBits.size(); ++i) {
            float f;
            std::memcpy(&f, &floatBits[i], sizeof f);
            *sliders.floats[i] = f;
        }
    }
    bool operator==(const SliderValues& o) const { return ints == o.ints && floatBits == o.floatBits; }
    bool operator!=(const SliderValues& o) const { return !(*this == o); }
};

// A value lies in its slider's range; NaN never does.
template <class T> bool inRange(const ofxSlider<T>& s) {
    const T v = s;
    return v >= s.getMin() && v <= s.getMax();
}
