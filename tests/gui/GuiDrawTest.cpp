// Controls drawn by a real Dear ImGui in the headless main loop, with scripted mouse input:
// rows 18 high, a click fires once on release and between frames, hidden panels ignore the
// mouse, slider drags stay in range, a button may rebuild its own panel.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <imgui.h>

#include "ofAppRunner.h"
#include "ofxGui.h"

namespace {

// What the mouse does in one frame.
struct MouseAt {
    float x, y;
    bool down;
};

// Runs `frames` frames; before each, the mouse state of that frame. `drawFrame(i)` draws the
// controls of frame i. Everything observed lands in the caller's objects: the loop deletes
// the application when it ends.
class ScriptedApp : public ofBaseApp {
  public:
    ScriptedApp(std::vector<MouseAt> mouse, std::function<void(int)> drawFrame, bool* insideDraw,
                int* frame)
        : mouse_(std::move(mouse)), drawFrame_(std::move(drawFrame)), insideDraw_(insideDraw),
          frame_(frame) {}

    void setup() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1024, 768);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void draw() override {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        const MouseAt& m = mouse_[static_cast<size_t>(*frame_)];
        io.MousePos = ImVec2(m.x, m.y);
        io.MouseDown[0] = m.down;
        ImGui::NewFrame();
        *insideDraw_ = true;
        drawFrame_(*frame_);
        *insideDraw_ = false;
        ImGui::Render();
        if (++*frame_ == static_cast<int>(mouse_.size())) ofExit();
    }
    void exit() override { ImGui::DestroyContext(); }

  private:
    std::vector<MouseAt> mouse_;
    std::function<void(int)> drawFrame_;
    bool* insideDraw_;
    int* frame_;
};

// Mouse still over (x, y) for `before` frames, pressed for `held`, released for `after`.
std::vector<MouseAt> clickAt(float x, float y, int before = 3, int held = 2, int after = 3) {
    std::vector<MouseAt> script;
    for (int i = 0; i < before; ++i) script.push_back({x, y, false});
    for (int i = 0; i < held; ++i) script.push_back({x, y, true});
    for (int i = 0; i < after; ++i) script.push_back({x, y, false});
    return script;
}

class DrawTest : public ::testing::Test {
  protected:
    void run(std::vector<MouseAt> mouse, std::function<void(int)> drawFrame) {
        frame = 0;
        ofSetupHeadless(1024, 768);
        ASSERT_EQ(ofRunApp(std::make_unique<ScriptedApp>(std::move(mouse), std::move(drawFrame),
                                                         &insideDraw, &frame)),
                  0);
    }
    bool insideDraw = false;
    int frame = 0;
};

// Records each click: the frame it came after and whether it ran inside a draw.
struct ClickLog {
    const bool* insideDraw;
    const int* frame;
    std::vector<int> frames;
    bool ranInsideDraw = false;
    void clicked() {
        frames.push_back(*frame);
        ranInsideDraw = ranInsideDraw || *insideDraw;
    }
};

// A panel at (0, 0) holding eight buttons: header row, then one button per 18 pixels.
struct ButtonPanel {
    ofxPanel panel;
    std::vector<ofxButton> buttons = std::vector<ofxButton>(8);
    std::vector<ClickLog> logs;

    ButtonPanel(const bool* insideDraw, const int* frame)
        : logs(8, ClickLog{insideDraw, frame, {}, false}) {
        panel.setup("", "settings.xml", 10, 10);
        for (size_t i = 0; i < buttons.size(); ++i) {
            buttons[i].setup("Button " + std::to_string(i), 200, 18);
            buttons[i].addListener(&logs[i], &ClickLog::clicked);
            panel.add(buttons[i]);
        }
        panel.setPosition(0, 0);
    }
    std::vector<size_t> clickCounts() const {
        std::vector<size_t> counts;
        for (const ClickLog& log : logs) counts.push_back(log.frames.size());
        return counts;
    }
};

TEST_F(DrawTest, RowsAre18HighAndAClickFiresOnceOnReleaseBetweenFrames) {
    // Near the top and near the bottom of each row: a row one pixel off shows at the ends.
    for (const float within : {1.0f, 15.0f}) {
        for (size_t row = 0; row < 8; ++row) {
            ButtonPanel panel(&insideDraw, &frame);
            const float y = 18.0f * static_cast<float>(row + 1) + within; // below the header
            run(clickAt(100, y), [&](int) { panel.panel.draw(); });
            std::vector<size_t> expected(8, 0);
            expected[row] = 1;
            EXPECT_EQ(panel.clickCounts(), expected) << "row " << row << " at y " << y;
            ASSERT_EQ(panel.logs[row].frames.size(), 1u);
            EXPECT_EQ(panel.logs[row].frames[0], 6) << "after the frame of the release";
            EXPECT_FALSE(panel.logs[row].ranInsideDraw);
        }
    }
}

TEST_F(DrawTest, PanelAtTheRightEdgeTakesClicksThere) {
    ButtonPanel panel(&insideDraw, &frame);
    run(clickAt(1024 - 100, 18 + 9), [&](int) {
        panel.panel.setPosition(1024 - panel.panel.getWidth(), 0);
        panel.panel.draw();
    });
    EXPECT_EQ(panel.logs[0].frames.size(), 1u);
}

TEST_F(DrawTest, HiddenPanelIgnoresTheMouse) {
    struct Case {
        const char* what;
        std::vector<MouseAt> mouse;
        std::function<bool(int)> shown;
    };
    const float y = 18 + 9;
    const Case cases[] = {
        {"click while hidden", clickAt(100, y, 4, 2, 4), [](int f) { return f < 3 || f > 8; }},
        {"pressed, hidden, released when shown again", clickAt(100, y, 3, 5, 3),
         [](int f) { return f < 4 || f > 5; }},
        {"press on the first frame shown", clickAt(100, y, 3, 1, 3),
         [](int f) { return f >= 3; }},
    };
    for (const Case& c : cases) {
        ButtonPanel panel(&insideDraw, &frame);
        run(c.mouse, [&](int f) {
            if (c.shown(f)) panel.panel.draw();
        });
        EXPECT_EQ(panel.clickCounts(), std::vector<size_t>(8, 0)) << c.what;
    }
}

TEST_F(DrawTest, DraggingASliderStaysInRangeAndChangesBetweenFrames) {
    ofxPanel panel;
    ofxSlider<int> mode;
    mode.setup("Input mode", 0, 0, 6, 200, 18);
    panel.setup("", "settings.xml", 0, 0);
    panel.add(mode);
    bool changedInsideDraw = false;
    std::vector<int> seen;
    mode.getParameter().addListener([&](int& v) {
        seen.push_back(v);
        changedInsideDraw = changedInsideDraw || insideDraw;
    });
    const float y = 18 + 9;
    std::vector<MouseAt> drag = {{20, y, false}, {20, y, false}, {20, y, true}, {120, y, true},
                                 {400, y, true}, {400, y, true}, {400, y, false}, {400, y, false}};
    run(drag, [&](int) { panel.draw(); });
    EXPECT_EQ(mode, 6);
    EXPECT_FALSE(seen.empty());
    for (int v : seen) EXPECT_TRUE(v >= 0 && v <= 6) << v;
    EXPECT_FALSE(changedInsideDraw);
}

TEST_F(DrawTest, NestedGroupSliderEditsTheSharedValue) {
    ofParameter<int> channels("Channels", 7, 0, 7);
    ofParameter<int> value("Value", 128, 0, 255);
    ofParameterGroup record, chain;
    record.setName("0 - XOR");
    record.add(channels);
    record.add(value);
    chain.setName("Effect-chain");
    chain.add(record);
    ofxPanel panel;
    panel.setup("", "settings.xml", 0, 0);
    panel.add(chain);
    // Rows: header, "Effect-chain", "0 - XOR", "Channels", "Value".
    const float y = 4 * 18 + 9;
    std::vector<MouseAt> drag = {{100, y, false}, {100, y, false}, {100, y, true},
                                 {2, y, true},    {2, y, false},   {2, y, false}};
    run(drag, [&](int) { panel.draw(); });
    EXPECT_EQ(value.get(), 0);
    EXPECT_EQ(channels.get(), 7);
}

// A button whose listener clears and refills the panel it sits in, while that panel holds
// groups that the rebuild frees.
struct SelfRebuild {
    ofxPanel panel;
    ofxButton button;
    ofParameter<int> value{"Value", 1, 0, 9};
    int rebuilds = 0;
    SelfRebuild() {
        button.setup("Rebuild", 200, 18);
        button.addListener(this, &SelfRebuild::rebuild);
        rebuild();
        panel.setPosition(0, 0);
    }
    void rebuild() {
        ++rebuilds;
        panel.clear();
        panel.setup("", "settings.xml", 0, 0);
        panel.add(button); // first, so it stays where the mouse is
        ofParameterGroup group;
        group.setName("Group " + std::to_string(rebuilds));
        group.add(value);
        panel.add(group);
    }
};

TEST_F(DrawTest, ButtonThatRebuildsItsOwnPanelIsSafe) {
    SelfRebuild app;
    std::vector<MouseAt> script = clickAt(100, 18 + 9, 2, 1, 1);
    const std::vector<MouseAt> again = clickAt(100, 18 + 9, 1, 1, 1);
    script.insert(script.end(), again.begin(), again.end());
    run(script, [&](int) { app.panel.draw(); });
    EXPECT_EQ(app.rebuilds, 3);
    EXPECT_NE(app.panel.find("Group 3/Value"), nullptr);
}

// ImGui frames driven by hand, with no main loop: calls queued for between frames then run
// at once, inside draw.
class HandFrames {
  public:
    HandFrames() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1024, 768);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HandFrames() { ImGui::DestroyContext(); }
    HandFrames(const HandFrames&) = delete;
    HandFrames& operator=(const HandFrames&) = delete;

    void frame(MouseAt mouse, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(mouse.x, mouse.y);
        io.MouseDown[0] = mouse.down;
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
};

// A slider in a nested group whose value listener rebuilds the panel, freeing that very
// group and slider while they draw.
TEST(DrawWithoutLoop, ValueListenerThatRebuildsThePanelMidDrawIsSafe) {
    HandFrames frames;
    ofParameter<int> value("Value", 128, 0, 255);
    ofxPanel panel;
    int rebuilds = 0;
    auto rebuild = [&] {
        ++rebuilds;
        panel.clear();
        panel.setup("", "settings.xml", 0, 0);
        ofParameterGroup record, chain;
        record.setName("0 - XOR");
        record.add(value);
        chain.setName("Effect-chain");
        chain.add(record);
        panel.add(chain);
    };
    rebuild();
    value.addListener([&](int&) { rebuild(); });
    // Rows: header, "Effect-chain", "0 - XOR", "Value".
    const float y = 3 * 18 + 9;
    for (const MouseAt m : {MouseAt{100, y, false}, MouseAt{100, y, false}, MouseAt{100, y, true},
                            MouseAt{150, y, true}, MouseAt{190, y, true}, MouseAt{190, y, false}})
        frames.frame(m, [&] { panel.draw(); });
    EXPECT_GT(rebuilds, 1);
    EXPECT_GT(value.get(), 128);
    EXPECT_NE(panel.find("Effect-chain/0 - XOR/Value"), nullptr);
}

// A chain far taller than the window draws its visible rows only: a thousand records more
// add no vertex, and wherever it is scrolled the same rows' worth is drawn.
TEST(DrawWithoutLoop, LongPanelDrawsOnlyTheRowsThatCanBeSeen) {
    const auto vertices = [](size_t records) {
        HandFrames frames;
        std::vector<ofParameter<int>> values;
        for (size_t i = 0; i < records; ++i) values.emplace_back("Value", int(i % 256), 0, 255);
        ofParameterGroup chain;
        chain.setName("Effect-chain");
        for (size_t i = 0; i < records; ++i) {
            ofParameterGroup record;
            record.setName(std::to_string(i) + " - XOR");
            record.add(values[i]);
            chain.add(record);
        }
        ofxPanel panel;
        panel.setup("", "settings.xml", 0, 0);
        panel.add(chain);
        int drawn = 0;
        for (int f = 0; f < 3; ++f) {
            frames.frame({900, 700, false}, [&] { panel.draw(); });
            drawn = ImGui::GetDrawData()->TotalVtxCount;
        }
        EXPECT_FLOAT_EQ(panel.getHeight(), float(2 + 2 * records) * 18.0f);
        return drawn;
    };
    const int thousand = vertices(1000);
    EXPECT_GT(thousand, 0);
    EXPECT_EQ(vertices(2000), thousand);
    EXPECT_GT(thousand, vertices(5)) << "five records fill less of the window";
}

TEST(DrawWithoutFrame, ContextWithoutAFrameDrawsNothing) {
    ImGui::CreateContext();
    ofxPanel panel;
    ofxSlider<int> s;
    s.setup("Input mode", 3, 0, 6);
    panel.setup();
    panel.add(s);
    panel.draw();
    s.draw();
    EXPECT_EQ(ImGui::GetFrameCount(), 0);
    EXPECT_EQ(s, 3);
    ImGui::DestroyContext();
}

} // namespace
