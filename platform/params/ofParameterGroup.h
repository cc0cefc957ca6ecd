#pragma once
// An ordered, named collection of parameter handles and nested groups. Adding a parameter
// stores a handle that shares its value; groups themselves are shared handles too.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ofParameter.h"

class ofParameterGroup {
  public:
    using Entry = std::variant<ofParameter<int>, ofParameter<float>, ofParameterGroup>;

    ofParameterGroup() : obj_(std::make_shared<Value>()) {}

    void setName(const std::string& name) { obj_->name = name; }
    const std::string& getName() const { return obj_->name; }

    void add(const ofParameter<int>& p) { obj_->entries.emplace_back(p); }
    void add(const ofParameter<float>& p) { obj_->entries.emplace_back(p); }
    void add(const ofParameterGroup& g) { obj_->entries.emplace_back(g); }
    void clear() { obj_->entries.clear(); }

    // The shared collection's address: equal for handles to one group.
    const void* getInternalObject() const { return obj_.get(); }

    size_t size() const { return obj_->entries.size(); }
    const Entry& operator[](size_t i) const { return obj_->entries[i]; }
    Entry& operator[](size_t i) { return obj_->entries[i]; }
    std::vector<Entry>::const_iterator begin() const { return obj_->entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return obj_->entries.end(); }

  private:
    struct Value {
        std::string name;
        std::vector<Entry> entries;
    };
    std::shared_ptr<Value> obj_;
};
