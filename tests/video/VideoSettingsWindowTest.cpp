// The settings window drawn in a real Dear ImGui context without a screen: the mouse is fed
// through ImGuiIO, as a back end would.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ofVideoControls.h"
#include "ofVideoSettingsWindow.h"

namespace {

class SettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        pipeline_ = gst_parse_launch("videotestsrc ! videobalance ! fakesink", nullptr);
        ASSERT_NE(pipeline_, nullptr);
        controls_.attach(pipeline_);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1024, 768);
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        controls_.detach();
        gst_object_unref(pipeline_);
    }

    void frame(ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        window_.draw("test picture", controls_);
        ImGui::Render();
    }
    ImGuiWindow* drawnWindow() const { return ImGui::FindWindowByName("test picture###video settings"); }

    GstElement* pipeline_ = nullptr;
    ofVideoControlSet controls_;
    ofVideoSettingsWindow window_;
};

TEST_F(SettingsWindowTest, ClosedWindowDrawsNothing) {
    frame(ImVec2(0, 0), false);
    EXPECT_EQ(drawnWindow(), nullptr);
}

TEST_F(SettingsWindowTest, SlidersSetTheControlsLive) {
    window_.setOpen(true);
    frame(ImVec2(0, 0), false);
    frame(ImVec2(0, 0), false); // auto-resizing windows take their size in the second frame
    ImGuiWindow* window = drawnWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    // The middle of the picture, clear of the panels in its top corners.
    EXPECT_NEAR(window->Pos.x + window->Size.x / 2, 512, 1);
    EXPECT_NEAR(window->Pos.y + window->Size.y / 2, 384, 1);

    const ofVideoControl hue = controls_.list()[0];
    ASSERT_EQ(hue.name, "HUE");
    ASSERT_NE(hue.value, hue.min);
    // Press on the left end of the first slider and let go.
    const ImVec2 left(window->DC.CursorStartPos.x + 1, window->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2);
    frame(left, true);
    frame(left, true);
    frame(left, false);
    EXPECT_EQ(controls_.list()[0].value, hue.min);
    EXPECT_TRUE(window_.isOpen());

    window_.setOpen(false);
    frame(ImVec2(0, 0), false);
    EXPECT_FALSE(window->Active);
}

} // namespace
