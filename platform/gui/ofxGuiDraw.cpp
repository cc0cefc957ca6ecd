/*
 * Wraps Dear ImGui's window, style and draw-list calls so that controls share one geometry.
 * TopLevel and Row change ImGui's state when built and undo it when destroyed, so they belong in a
 * scope, TopLevel before Row. titleRow() places an item of its own, while labelAndValue() paints
 * over one that is already there.
 */
#include "ofxGuiDraw.h"

#include <algorithm>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "ofAppRunner.h"
#include "ofxBaseGui.h"

namespace ofxGuiDraw {

bool frameActive() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    // The null test comes first because a headless run may have no context at all.
    return context != nullptr && context->WithinFrameScope;
}

float scale() { return ofGetGuiScale(); }

TopLevel::TopLevel(const ofxBaseGui& control, float height) {
    ImGuiWindow* current = ImGui::GetCurrentWindowRead();
    // ImGui keeps a fallback window current while no other is open, so finding that one means the
    // control is outside any panel.
    if (current != nullptr && !current->IsFallbackWindow) return;

    // Named by address: unique per control, stable while the control lives, and no
    // allocation per frame.
    char id[40];
    std::snprintf(id, sizeof id, "##ofxGui%p", static_cast<const void*>(&control));
    ImGui::SetNextWindowPos(ImVec2(control.getX(), control.getY()), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(control.getWidth(), height < 0 ? control.getHeight() : height),
                             ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::Begin(id, nullptr, flags);
    // Begin() has used these values by now; popping them here keeps them from reaching what is
    // drawn inside the window.
    ImGui::PopStyleVar(4);
    // ImGui wants an End() whatever Begin() returned, so the result is not looked at.
    opened_ = true;
}

TopLevel::~TopLevel() {
    if (opened_) ImGui::End();
}

Row::Row(float units) {
    const float fontSize = ImGui::GetFontSize();
    const float height = units * scale();
    // With 18 units at scale 1 and a 13 pixel font, the item is 17 high, the gap below it 1, and
    // padY 2, which centres the text.
    itemHeight_ = std::max(1.0f, height - 1.0f);
    const float padY = std::max(0.0f, (itemHeight_ - fontSize) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, padY));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, height - itemHeight_));
}

Row::~Row() { ImGui::PopStyleVar(2); }

float itemWidth(float controlWidth) {
    // Held at 1 or more because ImGui gives item widths of 0 and below meanings of their own, such
    // as automatic sizing.
    return std::max(1.0f, std::min(controlWidth * scale(), ImGui::GetContentRegionAvail().x));
}

void titleRow(const char* text, float width, float itemHeight, float textWidth) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + itemHeight);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_TitleBgActive));
    const ImVec2 textAt(min.x + ImGui::GetStyle().FramePadding.x,
                        min.y + (itemHeight - ImGui::GetFontSize()) * 0.5f);
    const float textRight = textWidth > 0 ? std::min(max.x, min.x + textWidth) : max.x;
    list->PushClipRect(min, ImVec2(textRight, max.y), true);
    list->AddText(textAt, ImGui::GetColorU32(ImGuiCol_Text), text);
    list->PopClipRect();
    // Draw-list calls do not move the cursor; the dummy item reserves the space so that the next
    // row lands below.
    ImGui::Dummy(ImVec2(width, itemHeight));
}

void labelAndValue(const char* label, const char* value) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float pad = ImGui::GetStyle().FramePadding.x;
    const float textY = min.y + (max.y - min.y - ImGui::GetFontSize()) * 0.5f;
    const float valueWidth = ImGui::CalcTextSize(value).x;
    // For an item from 0 to 200, padding 4 and a value 30 wide, the value starts at 166 and the
    // label is cut at 162. A value too wide for the item starts at the left padding and is cut at
    // the right edge.
    const float valueX = std::max(min.x + pad, max.x - pad - valueWidth);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // The value wins where a long label would run into it.
    list->PushClipRect(min, ImVec2(valueX - pad, max.y), true);
    list->AddText(ImVec2(min.x + pad, textY), colour, label);
    list->PopClipRect();
    list->PushClipRect(min, max, true);
    list->AddText(ImVec2(valueX, textY), colour, value);
    list->PopClipRect();
}

} // namespace ofxGuiDraw
