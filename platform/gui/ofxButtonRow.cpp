/*
 * Keeps a count and one look per button, and turns a release over a numbered button into a
 * listener call. Drawing notes which button was released and queues click() to run between frames;
 * click() then passes the number on. Button numbers start at 1 throughout, while looks_ is indexed
 * from 0.
 */
#include "ofxButtonRow.h"

#include <cstdio>

#include <imgui.h>

#include "ofAppRunner.h"
#include "ofxGuiDraw.h"

namespace {

// The label takes this share of the row; the buttons share the rest.
constexpr float labelShare = 0.3f;

} // namespace

ofxButtonRow* ofxButtonRow::setup(const std::string& label, int count, float width, float height) {
    name_ = label;
    // A negative count becomes 0, which leaves a row with just its label. Setting up again also
    // resets the looks to plain.
    count_ = count < 0 ? 0 : count;
    looks_.assign(static_cast<size_t>(count_), Look::plain);
    setSize(width, height);
    return this;
}

void ofxButtonRow::click(int i) {
    // Checked here as well because a queued click may arrive after setup() has lowered the count.
    if (i < 1 || i > count_) return;
    clicked_.notify(i);
}

void ofxButtonRow::setLook(int i, Look look) {
    if (i >= 1 && i <= count_) looks_[static_cast<size_t>(i - 1)] = look;
}

ofxButtonRow::Look ofxButtonRow::look(int i) const {
    return i >= 1 && i <= count_ ? looks_[static_cast<size_t>(i - 1)] : Look::plain;
}

void ofxButtonRow::draw() {
    if (!ofxGuiDraw::frameActive()) return;
    ofxGuiDraw::TopLevel topLevel(*this);
    const bool live = markDrawn();
    ofxGuiDraw::Row row(height_);
    const float width = ofxGuiDraw::itemWidth(width_);
    const float labelWidth = width * labelShare;
    ofxGuiDraw::titleRow(name_.c_str(), labelWidth, row.itemHeight());
    if (count_ == 0) return;
    const float spacing = 1.0f;
    // The gap before each button comes off first: 200 pixels and 9 buttons give (200 - 60 - 9) /
    // 9, about 14.6 pixels each.
    const float buttonWidth = (width - labelWidth - spacing * count_) / count_;
    int released = 0;
    for (int i = 1; i <= count_; ++i) {
        ImGui::SameLine(0.0f, spacing);
        char text[16];
        std::snprintf(text, sizeof text, "%d", i);
        ImGui::PushID(i);
        const Look shown = look(i);
        if (shown == Look::accent) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.85f, 0.55f, 0.10f, 0.85f));
        if (shown == Look::dimmed) {
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.26f, 0.59f, 0.98f, 0.08f));
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        }
        if (ImGui::Button(text, ImVec2(buttonWidth, row.itemHeight()))) released = i;
        // Pops as many colours as the look pushed: one for accent, two for dimmed, none for plain.
        ImGui::PopStyleColor(shown == Look::accent ? 1 : shown == Look::dimmed ? 2 : 0);
        ImGui::PopID();
    }
    if (released == 0 || !live) return;
    // The listener may rebuild the panel being drawn: it runs between frames, and only if the
    // row still exists then.
    ofRunBetweenFrames([alive = lifeToken(), this, released] {
        if (!alive.expired()) click(released);
    });
}
