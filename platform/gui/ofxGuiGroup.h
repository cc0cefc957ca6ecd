#pragma once
// A titled list of controls. Added controls are referred to, never owned; the nested groups
// and sliders built for an added parameter group are owned by the group and freed on clear().
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ofParameterGroup.h"
#include "ofxBaseGui.h"

class ofxGuiGroup : public ofxBaseGui {
  public:
    ofxGuiGroup* setup(const std::string& name = "", float x = 10, float y = 10);

    // Appends a control below the last entry (referred to, not copied).
    void add(ofxBaseGui* control);
    template <class C, class = std::enable_if_t<std::is_base_of_v<ofxBaseGui, C>>>
    void add(C& control) {
        add(static_cast<ofxBaseGui*>(&control));
    }
    // Builds a titled nested group of sliders (and groups) sharing the parameters' values.
    void add(const ofParameterGroup& parameters);

    // Removes every control; destroys only those this group built itself. Those wait for the
    // next add of a parameter group: a nested group built from the same parameters is taken
    // back instead of built again, so a rebuild after an append costs little per record.
    void clear();

    size_t getNumControls() const { return controls_.size(); }
    ofxBaseGui* getControl(size_t i) const { return controls_[i]; }
    // Finds a control by its label path below this group: "Effect-chain/0 - XOR/Value".
    ofxBaseGui* find(const std::string& path) const;

    float getHeight() const override;
    void draw() override;
    void forgetDrawn() override;

  protected:
    // Draws the controls below each other, `scroll` units up from the cursor: only the rows
    // inside the current clip rectangle, so a long chain costs what its visible rows cost.
    // Safe against a clear() from inside.
    void drawControls(float scroll = 0);

    std::vector<ofxBaseGui*> controls_;
    std::vector<std::unique_ptr<ofxBaseGui>> owned_;

  private:
    // One row of the flattened tree below this group: a control, or a nested group's title.
    struct Row {
        ofxBaseGui* control;
        ofxGuiGroup* title; // the group whose title this row is; nullptr for a control
        int depth;
        float top;
        float bottom;
    };
    // A nested group and the revision its rows were taken at.
    struct Seen {
        const ofxGuiGroup* group;
        unsigned revision;
    };

    // `path` holds the groups being built around this one, to refuse a cycle; `previous` is a
    // group built before whose children may be taken back.
    std::unique_ptr<ofxGuiGroup> buildGroup(const ofParameterGroup& parameters,
                                            std::vector<const void*>& path, ofxGuiGroup* previous);
    // The child of `previous` at `*next` (or the one after it) built from `parameters`,
    // moved out of it; nullptr when neither was.
    std::unique_ptr<ofxBaseGui> takeBuilt(ofxGuiGroup* previous, size_t* next,
                                          const ofParameterGroup& parameters) const;
    bool builtFrom(const ofParameterGroup& parameters, float width, float height) const;
    void addBuilt(std::unique_ptr<ofxBaseGui> control);
    void drawTitle();
    // The rows are taken again when this group or any nested one changed since.
    void refreshRows() const;
    void collectRows(const ofxGuiGroup& group, int depth, float* y) const;

    int drawDepth_ = 0;
    unsigned generation_ = 0;
    unsigned revision_ = 0;
    std::vector<std::unique_ptr<ofxBaseGui>> retired_;
    std::vector<std::unique_ptr<ofxBaseGui>> reusable_;

    mutable std::vector<Row> rows_;
    mutable std::vector<Seen> seen_;
    mutable unsigned rowsRevision_ = 0;
    mutable bool rowsTaken_ = false;
    mutable float rowsHeight_ = 0;
};
