/*
 * Saves and loads the values of a panel's controls, and draws the panel under a fixed header,
 * scrolling when it is taller than the space left on the display. Saving flattens the control tree
 * into path and value pairs; loading goes the other way, from a path through find() to a control.
 * ownsPath() serves both, telling which entries of a shared file belong to the panel. The header's
 * buttons queue their work to run between frames, so a click does not change values in the middle
 * of a draw.
 */
#include "ofxPanel.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <imgui.h>

#include "SettingsFile.h"
#include "ofAppRunner.h"
#include "ofDataPath.h"
#include "ofLog.h"
#include "ofxGuiDraw.h"
#include "ofxSlider.h"

namespace {

// In units; scaled to pixels where the header is laid out.
constexpr float headerButtonWidth = 36.0f;

// Every value control below `group`, by label path, first of each path only (that is the
// one find() reaches).
void collectValues(const ofxGuiGroup& group, const std::string& prefix, SettingsEntries& out) {
    for (size_t i = 0; i < group.getNumControls(); ++i) {
        const ofxBaseGui* control = group.getControl(i);
        const std::string path = prefix + control->getName();
        if (const auto* nested = dynamic_cast<const ofxGuiGroup*>(control)) {
            // A group adds its name and a slash, so a slider Mix inside a group Echo is saved as
            // Echo/Mix. The group itself gets no entry.
            collectValues(*nested, path + "/", out);
            continue;
        }
        if (!control->hasValue()) continue;
        bool seen = false;
        for (const SettingsEntry& entry : out) seen = seen || entry.path == path;
        if (!seen) out.push_back({path, control->valueToString()});
    }
}

// What a control takes, for a message about a value it could not take.
std::string describeValues(const ofxBaseGui& control) {
    if (const auto* slider = dynamic_cast<const ofxSlider<int>*>(&control))
        return "it takes " + slider->describeValues();
    if (const auto* slider = dynamic_cast<const ofxSlider<float>*>(&control))
        return "it takes " + slider->describeValues();
    return "it takes no value";
}

} // namespace

ofxPanel* ofxPanel::setup(const std::string& name, const std::string& filename, float x, float y) {
    ofxGuiGroup::setup(name, x, y);
    // Kept as given; ofToDataPath() resolves it at each save and load.
    filename_ = filename;
    return this;
}

// Goes by the top-level names alone, so a path under one of the groups is owned even when no
// control exists there now.
bool ofxPanel::ownsPath(const std::string& path) const {
    for (const ofxBaseGui* control : controls_) {
        const std::string& name = control->getName();
        if (dynamic_cast<const ofxGuiGroup*>(control)) {
            // The slash is checked too, so a group Echo owns Echo/Mix but not Echo2/Mix. The size
            // test keeps the index below inside the path.
            if (path.size() > name.size() && path.compare(0, name.size(), name) == 0 &&
                path[name.size()] == '/')
                return true;
        } else if (control->hasValue() && path == name) {
            return true;
        }
    }
    return false;
}

bool ofxPanel::saveToFile(const std::string& path) {
    SettingsEntries own;
    collectValues(*this, "", own);
    std::string problem;
    // The ownership test goes along with the values because own lists just the controls that exist
    // now, not records that have since gone.
    if (!updateSettingsFile(path, own, [this](const std::string& p) { return ownsPath(p); },
                            problem)) {
        ofLogError() << "Settings not saved: " << problem;
        return false;
    }
    ofLogNotice() << "Settings saved to " << path;
    return true;
}

bool ofxPanel::loadFromFile(const std::string& path) { return ofLoadSettingsInto(path, {this}); }

// Reads the file once for all the panels and returns before touching a control if that fails. True
// means the file was read, even when no entry matched or some values were skipped.
bool ofLoadSettingsInto(const std::string& path, const std::vector<ofxPanel*>& panels) {
    const SettingsRead read = readSettingsFile(path);
    if (read.status != SettingsStatus::ok) {
        ofLogWarning() << "Settings not loaded: " << read.problem << "; nothing was changed";
        return false;
    }
    size_t matched = 0, unmatched = 0;
    std::string firstUnmatched;
    for (const SettingsEntry& entry : read.entries) {
        ofxBaseGui* control = nullptr;
        bool owned = false;
        for (ofxPanel* panel : panels) {
            ofxBaseGui* found = entry.path.empty() ? nullptr : panel->find(entry.path);
            // A path may lead to a group or a button, which holds no value; the search then goes
            // on to the next panel. The first panel with a value control there takes the entry.
            if (found && found->hasValue()) control = found;
            owned = owned || panel->ownsPath(entry.path);
            if (control) break;
        }
        if (control) {
            // Counted before the text is parsed, so a value the control refuses still counts as a
            // match.
            ++matched;
            if (!control->setValueFromString(entry.value))
                ofLogWarning() << "Settings: skipped \"" << entry.path << "\": \"" << entry.value
                               << "\" is not a number for it (" << describeValues(*control) << ")";
        } else if (owned) {
            // Under one of the panels' groups, but no control there now: a record of a chain
            // that is shorter than the one saved.
            if (unmatched++ == 0) firstUnmatched = entry.path;
        }
        // Anything else is another panel's, or somebody else's: not ours to judge.
    }
    if (matched == 0) {
        ofLogWarning() << "Settings: nothing in " << path << " matched a control; nothing was changed";
    } else {
        ofLogNotice() << "Settings loaded from " << path;
    }
    if (unmatched > 0)
        ofLogWarning() << "Settings: " << unmatched << (unmatched == 1 ? " value" : " values")
                       << " in " << path << " had no control to apply to, the first \""
                       << firstUnmatched << "\"";
    return true;
}

bool ofxPanel::saveSettings() {
    const std::string path = ofToDataPath(filename_);
    std::error_code ignored; // a folder that cannot be made shows in the save's own message
    // The overload with an error code reports a file system failure there instead of throwing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return saveToFile(path);
}

bool ofxPanel::loadSettings() { return loadFromFile(ofToDataPath(filename_)); }

void ofxPanel::draw() {
    if (!ofxGuiDraw::frameActive()) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float total = getHeight();
    const float scale = ofxGuiDraw::scale();
    const float header = height_ * scale;
    // With a total of 1000, a display 600 high and y_ at 10, shown is 590 and most is 410. The
    // header stays in the window's height even when the panel starts below the display's edge.
    const float shown = std::min(total, std::max(header, io.DisplaySize.y - y_));
    const float most = total - shown;
    // Clamped again before drawing, since rows may have gone or the display may have grown since
    // the last frame. When everything fits, the offset returns to 0.
    scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, most));
    ofxGuiDraw::TopLevel topLevel(*this, shown);
    const bool live = markDrawn();
    drawHeader(live);
    if (most <= 0) {
        drawControls();
        return;
    }
    // The header stays; the rows below it are clipped to the window and moved by the wheel,
    // three rows a notch. A slider under the pointer has taken its notches already.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::PushClipRect(top, ImVec2(top.x + getWidth(), top.y + shown - header), true);
    drawControls(scroll_);
    ImGui::PopClipRect();
    // Tested after the rows are drawn so that a slider gets the wheel first; the new offset
    // therefore shows in the next frame. With an 18 pixel header one notch moves 54 pixels. The
    // early return above ensures that most is positive, so the clamp's bounds are in order.
    if (live && io.MouseWheel != 0.0f && ImGui::IsWindowHovered())
        scroll_ = std::clamp(scroll_ - io.MouseWheel * 3 * header, 0.0f, most);
}

void ofxPanel::drawHeader(bool live) {
    ofxGuiDraw::Row row(height_);
    const float width = ofxGuiDraw::itemWidth(width_);
    const float buttonWidth = headerButtonWidth * ofxGuiDraw::scale();
    // At scale 1 with an item spacing of 8, the buttons take 2 * 36 + 8 = 80 pixels, which leaves
    // 120 of a 200 pixel header for the name.
    const float buttonsWidth = 2 * buttonWidth + ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 start = ImGui::GetCursorPos();
    ofxGuiDraw::titleRow(name_.c_str(), width, row.itemHeight(), width - buttonsWidth);
    // titleRow() has moved the cursor to the next row; this brings it back so that the buttons lie
    // over the right end of the band.
    ImGui::SetCursorPos(ImVec2(start.x + width - buttonsWidth, start.y));
    const ImVec2 size(buttonWidth, row.itemHeight());
    const bool save = ImGui::Button("save", size);
    ImGui::SameLine();
    const bool load = ImGui::Button("load", size);
    if (!live || (!save && !load)) return;
    // The panel may be destroyed before the queue runs, so the token is checked before any member
    // is used. save is captured by value because the local is gone by then; if both buttons were
    // released, saving wins.
    ofRunBetweenFrames([alive = lifeToken(), this, save] {
        if (alive.expired()) return;
        if (save)
            saveSettings();
        else
            loadSettings();
    });
}
