/*
 * Measures and draws a one-line badge, a filled disc followed by text in the same colour, straight
 * onto ImGui's foreground draw list. The two size functions repeat the drawing function's sums, so
 * a change to the layout has to be made in both places.
 */
#include "ofxStatusBadge.h"

#include <imgui.h>

#include <algorithm>

#include "ofxGuiDraw.h"

namespace {

constexpr float kDiscRadius = 7.0f;
constexpr float kPadding = 5.0f;

// 0xFF8000 gives red 255, green 128 and blue 0; bits above the low 24 are masked off.
ImU32 colourOf(int hex, int alpha = 255) {
    return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, alpha);
}

} // namespace

float ofxStatusBadgeWidth(const char* text) {
    if (!ofxGuiDraw::frameActive() || !text) return 0.0f;
    return kPadding + 2 * kDiscRadius + kPadding + ImGui::CalcTextSize(text).x + kPadding;
}

float ofxStatusBadgeHeight() {
    if (!ofxGuiDraw::frameActive()) return 0.0f;
    return std::max(ImGui::GetTextLineHeight(), 2 * kDiscRadius) + 2 * kPadding;
}

void ofxDrawStatusBadge(float x, float y, int hexColour, const char* text) {
    if (!ofxGuiDraw::frameActive() || !text) return;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVec2 textSize = ImGui::CalcTextSize(text);
    const float height = std::max(textSize.y, 2 * kDiscRadius) + 2 * kPadding;
    const float width = kPadding + 2 * kDiscRadius + kPadding + textSize.x + kPadding;
    // A dark plate keeps the badge readable over any picture.
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), IM_COL32(0, 0, 0, 200), 4.0f);
    const ImVec2 centre(x + kPadding + kDiscRadius, y + height / 2);
    list->AddCircleFilled(centre, kDiscRadius, colourOf(hexColour), 16);
    // Text 13 pixels high on a plate of 24 (the disc's 14 plus padding) starts 5.5 below its top,
    // level with the disc's centre.
    list->AddText(ImVec2(centre.x + kDiscRadius + kPadding, y + (height - textSize.y) / 2), colourOf(hexColour), text);
}
