#include "ofxSlider.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include <imgui.h>
#include <imgui_internal.h>

#include "ofAppRunner.h"
#include "ofxGuiDraw.h"
#include "ofNumberText.h"

namespace {

// The slider's rule for a value from the performer: inside [min, max]. A range set the wrong
// way round leaves min; a float that is no number leaves the value as it was.
template <class T> T clampToRange(T v, T min, T max, T current) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(v)) return current;
    }
    if (max < min) return min;
    return v < min ? min : (v > max ? max : v);
}

// ImGui refuses (asserts on) integer ranges near the type's limits.
template <class T> T imguiSafe(T v) {
    constexpr T limit = std::numeric_limits<T>::max() / 2;
    return v < -limit ? -limit : (v > limit ? limit : v);
}

bool slideWidget(const char* id, int* v, int min, int max) {
    return ImGui::SliderInt(id, v, imguiSafe(min), imguiSafe(max), "%d",
                            ImGuiSliderFlags_AlwaysClamp);
}
bool slideWidget(const char* id, float* v, float min, float max) {
    return ImGui::SliderFloat(id, v, imguiSafe(min), imguiSafe(max), "%.3f",
                              ImGuiSliderFlags_AlwaysClamp);
}

void formatValue(char* out, size_t size, int v) { std::snprintf(out, size, "%d", v); }
void formatValue(char* out, size_t size, float v) { std::snprintf(out, size, "%.3f", double(v)); }

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Shortest text that reads back to the same value.
template <class T> std::string toText(T v) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

} // namespace

template <class T>
ofxSlider<T>::ofxSlider(ofParameter<T> parameter, float width, float height) {
    setup(parameter, width, height);
}

template <class T>
ofxSlider<T>* ofxSlider<T>::setup(const std::string& label, T value, T min, T max, float width,
                                  float height) {
    value_.set(label, value, min, max);
    name_ = label;
    setSize(width, height);
    return this;
}

template <class T>
ofxSlider<T>* ofxSlider<T>::setup(ofParameter<T> parameter, float width, float height) {
    value_.makeReferenceTo(parameter);
    name_ = parameter.getName();
    setSize(width, height);
    return this;
}

template <class T> void ofxSlider<T>::setFromUser(T v) {
    value_ = clampToRange(v, value_.getMin(), value_.getMax(), value_.get());
}

template <class T> std::string ofxSlider<T>::valueToString() const { return toText(value_.get()); }

// A whole number beyond the type is clamped like any other (99999999999 is a very large
// Input mode); a float beyond the type is not read as one (one too small for it is 0).
template <class T> bool ofxSlider<T>::setValueFromString(const std::string& text) {
    constexpr T lowest = std::numeric_limits<T>::lowest(), highest = std::numeric_limits<T>::max();
    T v{};
    switch (ofReadNumber(trimmed(text), lowest, highest, &v)) {
    case ofNumberRead::OK: break;
    case ofNumberRead::BELOW:
        if (std::is_floating_point_v<T>) return false;
        v = lowest;
        break;
    case ofNumberRead::ABOVE:
        if (std::is_floating_point_v<T>) return false;
        v = highest;
        break;
    case ofNumberRead::NOT_A_NUMBER: return false;
    }
    setFromUser(v);
    return true;
}

template <class T> std::string ofxSlider<T>::describeValues() const {
    return ofNumberWanted(std::is_floating_point_v<T> ? "a number" : "a whole number", value_.getMin(), value_.getMax());
}

template <class T> void ofxSlider<T>::drawMark(float left, float top, float width, float height) const {
    const double min = static_cast<double>(value_.getMin()), max = static_cast<double>(value_.getMax());
    if (!(max > min)) return;
    const double f = std::clamp((static_cast<double>(value_.getMark()) - min) / (max - min), 0.0, 1.0);
    const float x = left + static_cast<float>(f) * width;
    const float thick = 2.0f * ofxGuiDraw::scale();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, top), ImVec2(x, top + height), IM_COL32(255, 220, 0, 255), thick);
}

template <class T> void ofxSlider<T>::draw() {
    if (!ofxGuiDraw::frameActive()) return;
    ofxGuiDraw::TopLevel topLevel(*this);
    const bool live = markDrawn();
    ofxGuiDraw::Row row(height_);

    // The widget edits a copy: the value itself changes between frames, never inside draw.
    const T before = value_.get();
    T shown = before;
    const float width = ofxGuiDraw::itemWidth(width_);
    ImGui::SetNextItemWidth(width);
    // While ctrl+click typing runs, ImGui shows its own text field; otherwise label and value
    // are drawn over a slider whose own text is hidden.
    const bool typing = ImGui::TempInputIsActive(ImGui::GetID("##slider"));
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A double-click is taken as ctrl+click, from the value before its first click.
    const bool doubleClicked = live && !typing && io.MouseDoubleClicked[0] &&
                               ImGui::IsMouseHoveringRect(at, ImVec2(at.x + width, at.y + row.itemHeight()));
    if (doubleClicked) shown = beforePress_;
    const bool ctrl = io.KeyCtrl;
    if (doubleClicked) io.KeyCtrl = true;
    if (!typing) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    bool edited = slideWidget("##slider", &shown, value_.getMin(), value_.getMax());
    io.KeyCtrl = ctrl;
    if (!typing) {
        ImGui::PopStyleColor();
        char value[32];
        formatValue(value, sizeof value, value_.get());
        ofxGuiDraw::labelAndValue(name_.c_str(), value);
    }
    if (value_.hasMark()) drawMark(at.x, at.y, width, row.itemHeight());
    if (doubleClicked) {
        edited = shown != before;
    } else if (ImGui::IsItemActivated()) {
        beforePress_ = before;
    }
    if (!typing && !doubleClicked) edited = slowDrag(before, &shown) || edited;
    if (!tooltip_.empty() && ImGui::IsItemHovered() && !ImGui::IsItemActive())
        ImGui::SetTooltip("%s", tooltip_.c_str());
    if (!typing) stepByWheel(live);
    if (!edited || !live) return;
    ofParameter<T> target = value_;
    ofRunBetweenFrames([target, shown]() mutable {
        target = clampToRange(shown, target.getMin(), target.getMax(), target.get());
    });
}

// With Shift held the value follows the pointer from where it was when Shift went down, at a
// tenth of the slider's own rate; ImGui's jump to the pointer is undone. True when that
// changes the value.
template <class T> bool ofxSlider<T>::slowDrag(T before, T* shown) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsItemActive() || !io.KeyShift) {
        slowDragging_ = false;
        return false;
    }
    if (!slowDragging_) {
        slowDragging_ = true;
        // A marked slider moves its mark's value: drag from there.
        slowFromValue_ = static_cast<double>(value_.hasMark() ? value_.getMark() : before);
        slowFromX_ = io.MousePos.x;
    }
    const double range = static_cast<double>(value_.getMax()) - static_cast<double>(value_.getMin());
    const double width = std::max(1.0f, ImGui::GetItemRectSize().x);
    double v = slowFromValue_ + static_cast<double>(io.MousePos.x - slowFromX_) * range / width / 10.0;
    if constexpr (std::is_integral_v<T>) v = std::round(v);
    *shown = clampToRange(static_cast<T>(v), value_.getMin(), value_.getMax(), before);
    return *shown != before;
}

// One wheel notch: 1 for whole numbers, 0.01 for the others, Shift ten times finer (whole
// numbers stay at 1). Floats land on the step's grid. The notch is used up here, so the panel
// does not scroll as well.
template <class T> void ofxSlider<T>::stepByWheel(bool live) {
    ImGuiIO& io = ImGui::GetIO();
    if (!live || io.MouseWheel == 0.0f || !ImGui::IsItemHovered()) return;
    const float notches = io.MouseWheel;
    io.MouseWheel = 0.0f;
    T next;
    // A marked slider steps its mark's value.
    const T from = value_.hasMark() ? value_.getMark() : value_.get();
    if constexpr (std::is_integral_v<T>) {
        const double v = static_cast<double>(from) + std::round(notches);
        next = static_cast<T>(std::clamp(v, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
    } else {
        const double step = io.KeyShift ? 0.001 : 0.01;
        const double v = static_cast<double>(from) + static_cast<double>(notches) * step;
        next = static_cast<T>(std::round(v / step) * step);
    }
    ofParameter<T> target = value_;
    ofRunBetweenFrames([target, next]() mutable {
        target = clampToRange(next, target.getMin(), target.getMax(), target.get());
    });
}

template class ofxSlider<int>;
template class ofxSlider<float>;
