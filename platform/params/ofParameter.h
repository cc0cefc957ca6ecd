#pragma once
// A named value with a range and a change event, held by a shared value object.
// Copying a parameter shares the value object; assigning one copies the value through the
// setter (and notifies). Setting never clamps: only the slider that edits a value keeps it
// in range.
#include <memory>
#include <string>

#include "ofEvent.h"

class ofAbstractParameter {
  public:
    virtual ~ofAbstractParameter() = default;
    virtual const std::string& getName() const = 0;
    virtual void setName(const std::string& name) = 0;
    // The value object's address: equal for handles that share one value.
    virtual const void* getInternalObject() const = 0;
};

template <class T> class ofParameter : public ofAbstractParameter {
  public:
    ofParameter() : obj_(std::make_shared<Value>()) {}
    ofParameter(const std::string& name, const T& value, const T& min, const T& max)
        : obj_(std::make_shared<Value>()) {
        set(name, value, min, max);
    }
    // A copy is a second handle to the same value. No move members are declared, so a move
    // is a copy: a moved-from handle still refers to its value.
    ofParameter(const ofParameter& other) = default;
    // Assignment copies the value only, through the setter; the value objects stay distinct.
    ofParameter& operator=(const ofParameter& other) {
        set(other.get());
        return *this;
    }
    ofParameter& operator=(const T& value) {
        set(value);
        return *this;
    }

    ofParameter& set(const std::string& name, const T& value, const T& min, const T& max) {
        obj_->name = name;
        obj_->min = min;
        obj_->max = max;
        obj_->value = value;
        return *this;
    }
    void set(const T& value) {
        // A listener may drop the last other handle, or this one: keep the value alive.
        std::shared_ptr<Value> keep = obj_;
        keep->value = value;
        T announced = keep->value;
        keep->changed.notify(announced);
    }
    // Makes this handle share other's value object (what a copy does, for an existing handle).
    void makeReferenceTo(const ofParameter& other) { obj_ = other.obj_; }

    const T& get() const { return obj_->value; }
    operator const T&() const { return obj_->value; }
    const T* operator->() const { return &obj_->value; }

    // A second value the slider shows as a thin mark (a value something else moves this one
    // away from); none until set.
    void setMark(const T& mark) {
        obj_->mark = mark;
        obj_->marked = true;
    }
    void clearMark() { obj_->marked = false; }
    bool hasMark() const { return obj_->marked; }
    const T& getMark() const { return obj_->mark; }

    const T& getMin() const { return obj_->min; }
    const T& getMax() const { return obj_->max; }
    void setMin(const T& min) { obj_->min = min; }
    void setMax(const T& max) { obj_->max = max; }

    const std::string& getName() const override { return obj_->name; }
    void setName(const std::string& name) override { obj_->name = name; }
    const void* getInternalObject() const override { return obj_.get(); }
    long useCount() const { return obj_.use_count(); }

    // Listener receives the new value; returns a token for removeListener().
    template <class F> int addListener(F listener, int priority = ofEvent<T>::defaultPriority) {
        return obj_->changed.add(std::function<void(T&)>(std::move(listener)), priority);
    }
    void removeListener(int token) { obj_->changed.remove(token); }

  private:
    struct Value {
        std::string name;
        T value{};
        T min{};
        T max{};
        T mark{};
        bool marked = false;
        ofEvent<T> changed;
    };
    std::shared_ptr<Value> obj_;
};
