#pragma once
// How the controls draw themselves with Dear ImGui: the pieces they share. Internal to the
// GUI layer; needs an ImGui frame (check frameActive() first).
class ofxBaseGui;

namespace ofxGuiDraw {

// True between NewFrame and EndFrame of a current ImGui context.
bool frameActive();
// Pixels per unit: controls are sized in units (ofSetGuiScale).
float scale();

// A control drawn outside any panel gets a bare window of its own at its position and size;
// inside a panel's window it draws in place. Ends that window when it goes.
class TopLevel {
  public:
    // `height` below 0: the control's own.
    explicit TopLevel(const ofxBaseGui& control, float height = -1);
    ~TopLevel();
    TopLevel(const TopLevel&) = delete;
    TopLevel& operator=(const TopLevel&) = delete;

  private:
    bool opened_ = false;
};

// Spacing so that an item of height - 1 plus one pixel of gap takes exactly `height` units.
class Row {
  public:
    explicit Row(float height);
    ~Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    float itemHeight() const { return itemHeight_; }

  private:
    float itemHeight_;
};

// The width in pixels an item gets: its own (in units), less what indentation took.
float itemWidth(float controlWidth);
// A row that only shows text (a group's title, a panel's name), on a darker band. The text
// keeps to the first textWidth pixels (all of the row when 0).
void titleRow(const char* text, float width, float itemHeight, float textWidth = 0);
// Label on the left and value on the right, over the item just submitted.
void labelAndValue(const char* label, const char* value);

} // namespace ofxGuiDraw
