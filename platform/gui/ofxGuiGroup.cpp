#include "ofxGuiGroup.h"

#include <algorithm>

#include <imgui.h>

#include "ofLog.h"
#include "ofxGuiDraw.h"
#include "ofxSlider.h"

namespace {

// How far a group's controls sit in from its title.
constexpr float nestedIndent = 6.0f;

std::string firstElement(const std::string& path, std::string* rest) {
    const size_t slash = path.find('/');
    if (slash == std::string::npos) {
        rest->clear();
        return path;
    }
    *rest = path.substr(slash + 1);
    return path.substr(0, slash);
}

} // namespace

ofxGuiGroup* ofxGuiGroup::setup(const std::string& name, float x, float y) {
    name_ = name;
    setPosition(x, y);
    return this;
}

void ofxGuiGroup::add(ofxBaseGui* control) {
    if (control == nullptr || control == this) return;
    controls_.push_back(control);
}

void ofxGuiGroup::add(const ofParameterGroup& parameters) {
    std::vector<const void*> path;
    addBuilt(buildGroup(parameters, path));
}

std::unique_ptr<ofxGuiGroup> ofxGuiGroup::buildGroup(const ofParameterGroup& parameters,
                                                      std::vector<const void*>& path) {
    auto group = std::make_unique<ofxGuiGroup>();
    group->setup(parameters.getName());
    group->setSize(width_, height_);
    path.push_back(parameters.getInternalObject());
    for (const ofParameterGroup::Entry& entry : parameters) {
        if (auto* p = std::get_if<ofParameter<int>>(&entry)) {
            group->addBuilt(std::make_unique<ofxSlider<int>>(*p, width_, height_));
        } else if (auto* p = std::get_if<ofParameter<float>>(&entry)) {
            group->addBuilt(std::make_unique<ofxSlider<float>>(*p, width_, height_));
        } else if (auto* g = std::get_if<ofParameterGroup>(&entry)) {
            // A group that holds itself (directly or further down) would never end.
            if (std::find(path.begin(), path.end(), g->getInternalObject()) != path.end()) {
                ofLogWarning() << "GUI: parameter group \"" << g->getName()
                               << "\" contains itself; shown once";
                continue;
            }
            group->addBuilt(group->buildGroup(*g, path));
        }
    }
    path.pop_back();
    return group;
}

void ofxGuiGroup::addBuilt(std::unique_ptr<ofxBaseGui> control) {
    controls_.push_back(control.get());
    owned_.push_back(std::move(control));
}

void ofxGuiGroup::clear() {
    controls_.clear();
    ++generation_;
    if (drawDepth_ == 0) {
        owned_.clear();
        return;
    }
    // Cleared from inside its own draw (a listener run at once): what is being drawn must
    // outlive the draw; it goes when the outermost draw ends.
    for (auto& control : owned_) retired_.push_back(std::move(control));
    owned_.clear();
}

ofxBaseGui* ofxGuiGroup::find(const std::string& path) const {
    std::string rest;
    const std::string name = firstElement(path, &rest);
    for (ofxBaseGui* control : controls_) {
        if (control->getName() != name) continue;
        if (rest.empty()) return control;
        if (auto* group = dynamic_cast<ofxGuiGroup*>(control)) {
            if (ofxBaseGui* found = group->find(rest)) return found;
        }
    }
    return nullptr;
}

float ofxGuiGroup::getHeight() const {
    float height = height_;
    for (const ofxBaseGui* control : controls_) height += control->getHeight();
    return height;
}

void ofxGuiGroup::draw() {
    if (!ofxGuiDraw::frameActive()) return;
    ofxGuiDraw::TopLevel topLevel(*this);
    markDrawn();
    {
        ofxGuiDraw::Row row(height_);
        ofxGuiDraw::titleRow(name_.c_str(), ofxGuiDraw::itemWidth(width_), row.itemHeight());
    }
    ImGui::Indent(nestedIndent);
    drawControls();
    ImGui::Unindent(nestedIndent);
}

void ofxGuiGroup::drawControls() {
    ++drawDepth_;
    const unsigned generation = generation_;
    // By index, and only while the list is the one we started with: a control may clear it.
    for (size_t i = 0; i < controls_.size() && generation == generation_; ++i) {
        ImGui::PushID(static_cast<int>(i));
        controls_[i]->draw();
        ImGui::PopID();
    }
    if (--drawDepth_ == 0) retired_.clear();
}
