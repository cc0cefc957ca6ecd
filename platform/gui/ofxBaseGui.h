#pragma once
// Base of every control: a named rectangle that draws itself with Dear ImGui.
// Drawing without an ImGui frame (headless runs, unit tests) does nothing.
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
    virtual float getWidth() const { return width_; }
    virtual float getHeight() const { return height_; }
    void setSize(float w, float h) { width_ = w; height_ = h; }

    // Draws the control (and marks it drawn this frame).
    virtual void draw() = 0;

  protected:
    std::string name_;
    float x_ = 0, y_ = 0;
    float width_ = defaultWidth, height_ = defaultHeight;
};
