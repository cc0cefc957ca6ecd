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
    ++revision_;
}

void ofxGuiGroup::add(const ofParameterGroup& parameters) {
    // The group built under the same name before the last clear lends its records.
    ofxGuiGroup* previous = nullptr;
    for (const auto& kept : reusable_) {
        auto* group = dynamic_cast<ofxGuiGroup*>(kept.get());
        if (group != nullptr && group->name_ == parameters.getName()) {
            previous = group;
            break;
        }
    }
    std::vector<const void*> path;
    addBuilt(buildGroup(parameters, path, previous));
}

std::unique_ptr<ofxGuiGroup> ofxGuiGroup::buildGroup(const ofParameterGroup& parameters,
                                                      std::vector<const void*>& path,
                                                      ofxGuiGroup* previous) {
    auto group = std::make_unique<ofxGuiGroup>();
    group->setup(parameters.getName());
    group->setSize(width_, height_);
    path.push_back(parameters.getInternalObject());
    size_t next = 0;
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
            std::unique_ptr<ofxBaseGui> kept =
                previous != nullptr ? group->takeBuilt(previous, &next, *g) : nullptr;
            if (kept != nullptr) {
                kept->setName(g->getName()); // a record that moved up takes its new number
                kept->forgetDrawn();
                group->addBuilt(std::move(kept));
            } else {
                group->addBuilt(group->buildGroup(*g, path, nullptr));
            }
        }
    }
    path.pop_back();
    return group;
}

// Records keep their order from one rebuild to the next; after a delete the next one
// follows one place on. Anything else is built afresh.
std::unique_ptr<ofxBaseGui> ofxGuiGroup::takeBuilt(ofxGuiGroup* previous, size_t* next,
                                                   const ofParameterGroup& parameters) const {
    for (size_t i = *next; i < previous->owned_.size() && i < *next + 2; ++i) {
        auto* candidate = dynamic_cast<ofxGuiGroup*>(previous->owned_[i].get());
        if (candidate == nullptr || !candidate->builtFrom(parameters, width_, height_)) continue;
        *next = i + 1;
        return std::move(previous->owned_[i]);
    }
    return nullptr;
}

// Whether this group is what buildGroup makes of `parameters` at that size, the values
// shared and the labels the same (the group's own name aside).
bool ofxGuiGroup::builtFrom(const ofParameterGroup& parameters, float width, float height) const {
    if (width_ != width || height_ != height || controls_.size() != parameters.size() ||
        owned_.size() != controls_.size())
        return false;
    for (size_t i = 0; i < controls_.size(); ++i) {
        const ofxBaseGui* control = owned_[i].get();
        if (control == nullptr || control != controls_[i]) return false;
        const ofParameterGroup::Entry& entry = parameters[i];
        if (auto* p = std::get_if<ofParameter<int>>(&entry)) {
            auto* slider = dynamic_cast<const ofxSlider<int>*>(control);
            if (slider == nullptr || !slider->sharesValueWith(*p)) return false;
        } else if (auto* p = std::get_if<ofParameter<float>>(&entry)) {
            auto* slider = dynamic_cast<const ofxSlider<float>*>(control);
            if (slider == nullptr || !slider->sharesValueWith(*p)) return false;
        } else if (auto* g = std::get_if<ofParameterGroup>(&entry)) {
            auto* group = dynamic_cast<const ofxGuiGroup*>(control);
            if (group == nullptr || group->name_ != g->getName() ||
                !group->builtFrom(*g, width, height))
                return false;
        }
    }
    return true;
}

void ofxGuiGroup::forgetDrawn() {
    ofxBaseGui::forgetDrawn();
    for (ofxBaseGui* control : controls_) control->forgetDrawn();
}

void ofxGuiGroup::addBuilt(std::unique_ptr<ofxBaseGui> control) {
    controls_.push_back(control.get());
    owned_.push_back(std::move(control));
    ++revision_;
}

void ofxGuiGroup::clear() {
    controls_.clear();
    ++generation_;
    ++revision_;
    if (drawDepth_ == 0) {
        // What was kept from the clear before and not taken back goes now.
        reusable_ = std::move(owned_);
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

void ofxGuiGroup::refreshRows() const {
    bool current = rowsTaken_ && rowsRevision_ == revision_;
    // Outer groups come first: one that changed is found before its old children are read.
    for (size_t i = 0; current && i < seen_.size(); ++i) current = seen_[i].group->revision_ == seen_[i].revision;
    if (current) return;
    rows_.clear();
    seen_.clear();
    float y = 0;
    collectRows(*this, 0, &y);
    rowsHeight_ = y;
    rowsRevision_ = revision_;
    rowsTaken_ = true;
}

void ofxGuiGroup::collectRows(const ofxGuiGroup& group, int depth, float* y) const {
    for (ofxBaseGui* control : group.controls_) {
        auto* nested = dynamic_cast<ofxGuiGroup*>(control);
        const float height = nested != nullptr ? nested->height_ : control->getUnitHeight();
        rows_.push_back({control, nested, depth, *y, *y + height});
        *y += height;
        if (nested == nullptr) continue;
        seen_.push_back({nested, nested->revision_});
        collectRows(*nested, depth + 1, y);
    }
}

float ofxGuiGroup::getHeight() const {
    refreshRows();
    return (height_ + rowsHeight_) * ofxGuiDraw::scale();
}

void ofxGuiGroup::draw() {
    if (!ofxGuiDraw::frameActive()) return;
    ofxGuiDraw::TopLevel topLevel(*this);
    markDrawn();
    drawTitle();
    const float indent = nestedIndent * ofxGuiDraw::scale();
    ImGui::Indent(indent);
    drawControls();
    ImGui::Unindent(indent);
}

void ofxGuiGroup::drawTitle() {
    ofxGuiDraw::Row row(height_);
    ofxGuiDraw::titleRow(name_.c_str(), ofxGuiDraw::itemWidth(width_), row.itemHeight());
}

void ofxGuiGroup::drawControls(float scroll) {
    refreshRows();
    ++drawDepth_;
    const unsigned generation = generation_;
    // Row tops are counted in units from here; the clip rectangle says which rows can be seen.
    const float scale = ofxGuiDraw::scale();
    const float originY = ImGui::GetCursorPosY() - scroll;
    const float screenY = ImGui::GetCursorScreenPos().y - scroll;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float clipTop = (list->GetClipRectMin().y - screenY) / scale;
    const float clipBottom = (list->GetClipRectMax().y - screenY) / scale;
    size_t i = static_cast<size_t>(
        std::partition_point(rows_.begin(), rows_.end(), [&](const Row& r) { return r.bottom <= clipTop; }) -
        rows_.begin());
    if (i < rows_.size()) ImGui::SetCursorPosY(originY + rows_[i].top * scale);
    int depth = 0;
    // By index, and only while the list is the one we started with: a control may clear it.
    for (; generation == generation_ && i < rows_.size() && rows_[i].top < clipBottom; ++i) {
        const Row& row = rows_[i];
        if (row.depth != depth) {
            ImGui::Indent(nestedIndent * scale * static_cast<float>(row.depth - depth));
            depth = row.depth;
        }
        ImGui::PushID(static_cast<int>(i));
        if (row.title != nullptr) {
            row.title->markDrawn();
            row.title->drawTitle();
        } else {
            row.control->draw();
        }
        ImGui::PopID();
    }
    if (depth != 0) ImGui::Unindent(nestedIndent * scale * static_cast<float>(depth));
    // The rows below the clip still count for the window's content.
    if (generation == generation_) ImGui::SetCursorPosY(originY + rowsHeight_ * scale);
    if (--drawDepth_ == 0) {
        retired_.clear();
    }
}
