/*
 * Lays out coloured text pieces in two passes over the same array: the first finds the widest line
 * and the number of lines, the second draws. Both passes place spaces and line breaks by the same
 * rules, and the plate fits its text only while they stay alike.
 */
#include "ofxStatusPlate.h"

#include <imgui.h>

#include <algorithm>

#include "ofxGuiDraw.h"

namespace {

constexpr float kPadding = 5.0f;

ImU32 colourOf(int hex) { return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 255); }

} // namespace

float ofxDrawStatusPlate(const ofxStatusPiece* pieces, size_t count, float margin) {
    if (!ofxGuiDraw::frameActive() || !pieces || count == 0) return 0.0f;
    const float space = ImGui::CalcTextSize(" ").x;
    const float lineHeight = ImGui::GetTextLineHeight();
    // Measured first: the plate hugs its widest line.
    float widest = 0, width = 0;
    int lines = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == 0 || pieces[i].newLine) {
            widest = std::max(widest, width);
            width = 0;
            ++lines;
        } else {
            width += space;
        }
        width += ImGui::CalcTextSize(pieces[i].text ? pieces[i].text : "").x;
    }
    // No later break closes the last line, so its width is compared here.
    widest = std::max(widest, width);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float plateW = widest + 2 * kPadding, plateH = lines * lineHeight + 2 * kPadding;
    // Worked back from the window's far corner, so more lines make the plate grow upward.
    const ImVec2 corner(display.x - margin - plateW, display.y - margin - plateH);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(corner, ImVec2(corner.x + plateW, corner.y + plateH), IM_COL32(0, 0, 0, 210), 4.0f);
    // Starts one line too high, because the first piece moves y down by a line before drawing.
    float x = corner.x + kPadding, y = corner.y + kPadding - lineHeight;
    for (size_t i = 0; i < count; ++i) {
        if (i == 0 || pieces[i].newLine) {
            x = corner.x + kPadding;
            y += lineHeight;
        } else {
            x += space;
        }
        const char* text = pieces[i].text ? pieces[i].text : "";
        list->AddText(ImVec2(x, y), colourOf(pieces[i].hexColour), text);
        x += ImGui::CalcTextSize(text).x;
    }
    return plateH;
}
