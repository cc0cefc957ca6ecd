#include "ofxButton.h"

#include <imgui.h>

#include "ofAppRunner.h"
#include "ofxGuiDraw.h"

ofxButton* ofxButton::setup(const std::string& label, float width, float height) {
    name_ = label;
    setSize(width, height);
    return this;
}

void ofxButton::click() {
    bool pressed = true;
    clicked_.notify(pressed);
}

void ofxButton::draw() {
    if (!ofxGuiDraw::frameActive()) return;
    ofxGuiDraw::TopLevel topLevel(*this);
    const bool live = markDrawn();
    ofxGuiDraw::Row row(height_);
    // ImGui reports a press on release over the button, once per click.
    const bool released = ImGui::Button(name_.c_str(),
                                        ImVec2(ofxGuiDraw::itemWidth(width_), row.itemHeight()));
    if (!released || !live) return;
    // The listener may rebuild the panel being drawn: it runs between frames, and only if the
    // button still exists then.
    ofRunBetweenFrames([alive = lifeToken(), this] {
        if (!alive.expired()) click();
    });
}
