#pragma once
// Base of every control: a named rectangle that draws itself with Dear ImGui.
// Drawing without an ImGui frame (headless runs, unit tests) does nothing.
#include <memory>
#include <string>

class ofxBaseGui {
  public:
    static constexpr float defaultWidth = 200.0f;
    static constexpr float defaultHeight = 18.0f;

    ofxBaseGui() = default;
    // Controls are referred to by panels and listeners, so they are never copied; moving is
    // allowed only to fill containers before anything refers to them.
    ofxBaseGui(const ofxBaseGui&) = delete;
    ofxBaseGui& operator=(const ofxBaseGui&) = delete;
    ofxBaseGui(ofxBaseGui&&) = default;
    ofxBaseGui& operator=(ofxBaseGui&&) = default;
    virtual ~ofxBaseGui() = default;

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    void setPosition(float x, float y) { x_ = x; y_ = y; }
    float getX() const { return x_; }
    float getY() const { return y_; }
    // In pixels: the size in units times the GUI scale (ofSetGuiScale).
    virtual float getWidth() const;
    virtual float getHeight() const;
    // In units, as given to setSize.
    void setSize(float w, float h) { width_ = w; height_ = h; }
    float getUnitHeight() const { return height_; }

    // Draws the control (and marks it drawn this frame).
    virtual void draw() = 0;
    // Counts the control (and what it holds) as not seen, as if just built: a rebuild that
    // takes it back may have moved it, and the mouse must not act on what was under it.
    virtual void forgetDrawn() { lastDrawnFrame_ = -2; }

    // A line shown while the pointer rests on the control; none when empty.
    void setTooltip(const std::string& text) { tooltip_ = text; }
    const std::string& getTooltip() const { return tooltip_; }

    // Controls that hold a value (the sliders) take part in the settings file.
    virtual bool hasValue() const { return false; }
    // The value as the settings file writes it.
    virtual std::string valueToString() const { return {}; }
    // Sets the value from settings-file text, clamped to the control's range. False (and the
    // value untouched) when the text is not a number of the control's type.
    virtual bool setValueFromString(const std::string&) { return false; }

  protected:
    // Marks the control drawn in the current ImGui frame. True when it was drawn in the frame
    // before too, i.e. the performer could see it: only then may the mouse act on it, so a
    // hidden or just-shown control cannot fire on stale input.
    bool markDrawn();
    // Expires with the control: calls queued to run between frames check it first.
    std::weak_ptr<void> lifeToken();

  private:
    // Each control object has its own token; moving a control does not move it.
    struct LifeToken {
        std::shared_ptr<char> alive;
        LifeToken() = default;
        LifeToken(LifeToken&&) noexcept {}
        LifeToken& operator=(LifeToken&&) noexcept { return *this; }
    };

    int lastDrawnFrame_ = -2;
    LifeToken life_;

  protected:
    std::string name_;
    std::string tooltip_;
    float x_ = 0, y_ = 0;
    float width_ = defaultWidth, height_ = defaultHeight;
};
