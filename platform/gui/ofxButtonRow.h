#pragma once
// A label and a row of small numbered buttons on one line ("Recall 1 2 3 ... 9"); a click on
// button i (1-based, on release) calls every listener with i.
#include <functional>
#include <string>
#include <vector>

#include "ofEvent.h"
#include "ofxBaseGui.h"

class ofxButtonRow : public ofxBaseGui {
  public:
    ofxButtonRow* setup(const std::string& label, int count, float width = defaultWidth,
                        float height = defaultHeight);

    int getCount() const { return count_; }
    int addListener(std::function<void(int&)> listener,
                    int priority = ofEvent<int>::defaultPriority) {
        return clicked_.add(std::move(listener), priority);
    }
    // What a release over button i does: runs the listeners now.
    void click(int i);

    // How button i looks, to tell the buttons' states apart: the plain look, an accent colour,
    // or dimmed.
    enum class Look { plain, accent, dimmed };
    void setLook(int i, Look look);
    Look look(int i) const;

    void draw() override;

  private:
    int count_ = 0;
    ofEvent<int> clicked_;
    std::vector<Look> looks_;
};
