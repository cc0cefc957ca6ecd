#include "ofxPanel.h"

#include <filesystem>
#include <system_error>

#include <imgui.h>

#include "SettingsFile.h"
#include "ofAppRunner.h"
#include "ofDataPath.h"
#include "ofLog.h"
#include "ofxGuiDraw.h"

namespace {

constexpr float headerButtonWidth = 36.0f;

// Every value control below `group`, by label path, first of each path only (that is the
// one find() reaches).
void collectValues(const ofxGuiGroup& group, const std::string& prefix, SettingsEntries& out) {
    for (size_t i = 0; i < group.getNumControls(); ++i) {
        const ofxBaseGui* control = group.getControl(i);
        const std::string path = prefix + control->getName();
        if (const auto* nested = dynamic_cast<const ofxGuiGroup*>(control)) {
            collectValues(*nested, path + "/", out);
            continue;
        }
        if (!control->hasValue()) continue;
        bool seen = false;
        for (const SettingsEntry& entry : out) seen = seen || entry.path == path;
        if (!seen) out.push_back({path, control->valueToString()});
    }
}

} // namespace

ofxPanel* ofxPanel::setup(const std::string& name, const std::string& filename, float x, float y) {
    ofxGuiGroup::setup(name, x, y);
    filename_ = filename;
    return this;
}

bool ofxPanel::saveToFile(const std::string& path) {
    SettingsRead existing = readSettingsFile(path);
    const SettingsStatus status = existing.status;
    // What is there and cannot be merged with is somebody's: never write over it.
    if (status != SettingsStatus::ok && status != SettingsStatus::missing &&
        status != SettingsStatus::empty) {
        ofLogError() << "Settings not saved: " << existing.problem << "; the file was left as it is";
        return false;
    }
    SettingsEntries own;
    collectValues(*this, "", own);
    mergeSettings(existing.entries, own);
    std::string problem;
    if (!writeSettingsFile(path, existing.entries, problem)) {
        ofLogError() << "Settings not saved: " << problem << "; the old file is unchanged";
        return false;
    }
    ofLogNotice() << "Settings saved to " << path;
    return true;
}

bool ofxPanel::loadFromFile(const std::string& path) {
    const SettingsRead read = readSettingsFile(path);
    if (read.status != SettingsStatus::ok) {
        ofLogWarning() << "Settings not loaded: " << read.problem << "; nothing was changed";
        return false;
    }
    for (const SettingsEntry& entry : read.entries) {
        // Entries of the other panel (or of controls gone since) are not ours to judge.
        ofxBaseGui* control = entry.path.empty() ? nullptr : find(entry.path);
        if (control == nullptr || !control->hasValue()) continue;
        if (!control->setValueFromString(entry.value))
            ofLogWarning() << "Settings: skipped \"" << entry.path << "\": \"" << entry.value
                           << "\" is not a number for it";
    }
    return true;
}

bool ofxPanel::saveSettings() {
    const std::string path = ofToDataPath(filename_);
    std::error_code ignored; // a folder that cannot be made shows in the save's own message
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return saveToFile(path);
}

bool ofxPanel::loadSettings() { return loadFromFile(ofToDataPath(filename_)); }

void ofxPanel::draw() {
    if (!ofxGuiDraw::frameActive()) return;
    ofxGuiDraw::TopLevel topLevel(*this);
    const bool live = markDrawn();
    drawHeader(live);
    drawControls();
}

void ofxPanel::drawHeader(bool live) {
    ofxGuiDraw::Row row(height_);
    const float width = ofxGuiDraw::itemWidth(width_);
    const float buttonsWidth = 2 * headerButtonWidth + ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 start = ImGui::GetCursorPos();
    ofxGuiDraw::titleRow(name_.c_str(), width, row.itemHeight(), width - buttonsWidth);
    ImGui::SetCursorPos(ImVec2(start.x + width - buttonsWidth, start.y));
    const ImVec2 size(headerButtonWidth, row.itemHeight());
    const bool save = ImGui::Button("save", size);
    ImGui::SameLine();
    const bool load = ImGui::Button("load", size);
    if (!live || (!save && !load)) return;
    ofRunBetweenFrames([alive = lifeToken(), this, save] {
        if (alive.expired()) return;
        if (save)
            saveSettings();
        else
            loadSettings();
    });
}
