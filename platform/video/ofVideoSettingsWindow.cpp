#include "ofVideoSettingsWindow.h"

#include <imgui.h>

#include "ofVideoControls.h"

void ofVideoSettingsWindow::draw(const std::string& title, ofVideoControlSet& controls) {
    if (!open_) return;
    // Opens in the middle of the picture, clear of the panels at the top corners; the
    // performer may move it anywhere after that.
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_FirstUseEver,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(320.0f, 0.0f), ImGuiCond_FirstUseEver);
    // The "###" part keeps one window identity whatever the source is called.
    const std::string label = title + "###video settings";
    if (ImGui::Begin(label.c_str(), &open_, ImGuiWindowFlags_AlwaysAutoResize)) {
        for (const ofVideoControl& control : controls.list()) {
            int value = control.value;
            if (ImGui::SliderInt(control.name.c_str(), &value, control.min, control.max)) {
                controls.set(control.name, value);
            }
        }
    }
    ImGui::End();
}
