#pragma once
// Small helpers shared by the grabber and the recorder; GStreamer stays inside platform/video.
#include <gst/gst.h>

#include <string>
#include <vector>

// Initialises GStreamer once per process; later calls return at once.
void ofGstInit();

// The text of an error or warning message on a bus: "reason (element)".
std::string ofGstMessageReason(GstMessage* message);

// The first error waiting on the bus, as one line; empty when there is none.
std::string ofGstTakeError(GstBus* bus);

// Appends a sample's 32-bit float samples to the vector, and releases the sample.
void ofGstTakeFloatSamples(GstSample* sample, std::vector<float>* samples);

// Owns one reference to a GStreamer object.
template <class T> class ofGstRef {
  public:
    ofGstRef() = default;
    explicit ofGstRef(T* object) : object_(object) {}
    ~ofGstRef() { reset(); }
    ofGstRef(const ofGstRef&) = delete;
    ofGstRef& operator=(const ofGstRef&) = delete;
    ofGstRef(ofGstRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ofGstRef& operator=(ofGstRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    void reset(T* object = nullptr) {
        if (object_) gst_object_unref(object_);
        object_ = object;
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};
