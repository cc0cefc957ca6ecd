#pragma once
// A titled list of controls. Added controls are referred to, never owned; the nested groups
// and sliders built for an added parameter group are owned by the group and freed on clear().
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ofParameterGroup.h"
#include "ofxBaseGui.h"

class ofxGuiGroup : public ofxBaseGui {
  public:
    ofxGuiGroup* setup(const std::string& name = "", float x = 10, float y = 10);

    // Appends a control below the last entry (referred to, not copied).
    void add(ofxBaseGui* control);
    template <class C, class = std::enable_if_t<std::is_base_of_v<ofxBaseGui, C>>>
    void add(C& control) {
        add(static_cast<ofxBaseGui*>(&control));
    }
    // Builds a titled nested group of sliders (and groups) sharing the parameters' values.
    void add(const ofParameterGroup& parameters);

    // Removes every control; destroys only those this group built itself.
    void clear();

    size_t getNumControls() const { return controls_.size(); }
    ofxBaseGui* getControl(size_t i) const { return controls_[i]; }
    // Finds a control by its label path below this group: "Effect-chain/0 - XOR/Value".
    ofxBaseGui* find(const std::string& path) const;

    float getHeight() const override;
    void draw() override;

  protected:
    // Draws the controls below each other; safe against a clear() from inside.
    void drawControls();

    std::vector<ofxBaseGui*> controls_;
    std::vector<std::unique_ptr<ofxBaseGui>> owned_;

  private:
    // `path` holds the groups being built around this one, to refuse a cycle.
    std::unique_ptr<ofxGuiGroup> buildGroup(const ofParameterGroup& parameters,
                                            std::vector<const void*>& path);
    void addBuilt(std::unique_ptr<ofxBaseGui> control);

    int drawDepth_ = 0;
    unsigned generation_ = 0;
    std::vector<std::unique_ptr<ofxBaseGui>> retired_;
};
