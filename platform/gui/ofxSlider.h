#pragma once
// A slider bound to a parameter value. The slider keeps what it sets inside its range;
// values set from elsewhere are shown as they are.
#include <string>

#include "ofParameter.h"
#include "ofxBaseGui.h"

template <class T> class ofxSlider : public ofxBaseGui {
  public:
    ofxSlider() = default;
    // Builds a slider around an existing value (shares it).
    explicit ofxSlider(ofParameter<T> parameter, float width = defaultWidth,
                       float height = defaultHeight);

    ofxSlider* setup(const std::string& label, T value, T min, T max, float width = defaultWidth,
                     float height = defaultHeight);
    ofxSlider* setup(ofParameter<T> parameter, float width = defaultWidth,
                     float height = defaultHeight);

    void setMin(T min) { value_.setMin(min); }
    void setMax(T max) { value_.setMax(max); }
    T getMin() const { return value_.getMin(); }
    T getMax() const { return value_.getMax(); }

    // Reads and writes the bound value; assignment notifies the value's listeners.
    operator const T&() const { return value_.get(); }
    ofxSlider& operator=(const T& v) {
        value_ = v;
        return *this;
    }
    ofParameter<T>& getParameter() { return value_; }
    const ofParameter<T>& getParameter() const { return value_; }

    // What a mouse or keyboard edit sets: the value clamped to the range.
    void setFromUser(T v);
    // Whether the slider is bound to that very value under the same label.
    bool sharesValueWith(const ofParameter<T>& parameter) const {
        return value_.getInternalObject() == parameter.getInternalObject() && name_ == parameter.getName();
    }

    bool hasValue() const override { return true; }
    std::string valueToString() const override;
    // Sets the value from settings-file text, clamped to the range; a whole number beyond
    // what the type holds is clamped too, and a float too small for the type is 0.
    bool setValueFromString(const std::string& text) override;
    // What the slider takes, for messages: "a whole number, 0 to 6", "a number, 0 to 2".
    std::string describeValues() const;

    void draw() override;

  private:
    // Fine control beside ImGui's own dragging: the wheel steps the value, Shift slows a drag
    // down ten times, a double-click opens the typed entry as ctrl+click does.
    void stepByWheel(bool live);
    // The parameter's mark as a thin line across the slider at its place in the range.
    void drawMark(float left, float top, float width, float height) const;
    bool slowDrag(T before, T* shown);

    ofParameter<T> value_;
    // Where a Shift-drag started from (the value and the pointer), while it runs.
    bool slowDragging_ = false;
    double slowFromValue_ = 0;
    float slowFromX_ = 0;
    // The value before the last press: a double-click's first click must not leave its jump.
    T beforePress_{};
};

using ofxIntSlider = ofxSlider<int>;
using ofxFloatSlider = ofxSlider<float>;
