#pragma once
// A push button; each click (on release) calls every registered listener once.
#include <functional>
#include <utility>

#include "ofEvent.h"
#include "ofxBaseGui.h"

class ofxButton : public ofxBaseGui {
  public:
    ofxButton* setup(const std::string& label, float width = defaultWidth,
                     float height = defaultHeight);

    // Registers listener->method(), at the given priority (the default is 200).
    template <class L> void addListener(L* listener, void (L::*method)(),
                                        int priority = ofEvent<bool>::defaultPriority) {
        clicked_.add([listener, method](bool&) { (listener->*method)(); }, priority);
    }
    // Registers a function, at the given priority.
    void addListener(std::function<void()> listener, int priority = ofEvent<bool>::defaultPriority) {
        clicked_.add([listener = std::move(listener)](bool&) { listener(); }, priority);
    }
    // What a release over the button does: runs the listeners now.
    void click();

    void draw() override;

  private:
    ofEvent<bool> clicked_;
};
