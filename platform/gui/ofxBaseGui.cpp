#include "ofxBaseGui.h"

#include <imgui.h>

#include "ofxGuiDraw.h"

float ofxBaseGui::getWidth() const { return width_ * ofxGuiDraw::scale(); }
float ofxBaseGui::getHeight() const { return height_ * ofxGuiDraw::scale(); }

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
