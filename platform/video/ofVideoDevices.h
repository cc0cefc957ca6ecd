#pragma once
// Capture devices as GStreamer's device monitor sees them ("Video/Source").
#include <gst/gst.h>

#include <string>
#include <vector>

#include "ofGstSupport.h"
#include "ofVideoDevice.h"

// The devices in the monitor's order; ids are list positions.
std::vector<ofVideoDevice> ofListVideoDevices();

// A new source element for device `id`, or nullptr with the reason in *reason.
GstElement* ofCreateVideoDeviceElement(int id, std::string* reason);

// Keeps a device monitor running while a lost camera is waited for, so that looking for it
// again reads the monitor's list instead of probing every device each time.
class ofVideoDeviceWatch {
  public:
    ofVideoDeviceWatch() = default;
    ~ofVideoDeviceWatch() { stop(); }
    ofVideoDeviceWatch(const ofVideoDeviceWatch&) = delete;
    ofVideoDeviceWatch& operator=(const ofVideoDeviceWatch&) = delete;

    void start();
    void stop();
    bool isWatching() const { return static_cast<bool>(monitor_); }
    // As ofCreateVideoDeviceElement, from the watched list when watching.
    GstElement* createElement(int id, std::string* reason);

  private:
    ofGstRef<GstDeviceMonitor> monitor_;
};
