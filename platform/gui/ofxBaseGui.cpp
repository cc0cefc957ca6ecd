#include "ofxBaseGui.h"

#include <imgui.h>

#include "ofAppRunner.h"

// Units times the GUI scale, as ofxGuiDraw::scale() gives it to the drawing.
float ofxBaseGui::getWidth() const { return width_ * ofGetGuiScale(); }
float ofxBaseGui::getHeight() const { return height_ * ofGetGuiScale(); }

bool ofxBaseGui::markDrawn() {
    const int frame = ImGui::GetFrameCount();
    const bool seen = lastDrawnFrame_ == frame - 1 || lastDrawnFrame_ == frame;
    lastDrawnFrame_ = frame;
    return seen;
}

std::weak_ptr<void> ofxBaseGui::lifeToken() {
    if (!life_.alive) life_.alive = std::make_shared<char>(0);
    return life_.alive;
}
