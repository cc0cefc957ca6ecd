#pragma once
// The settings a running pipeline exposes: every colour-balance channel of its elements
// (videobalance, a camera's own) and, for a V4L2 camera, the device's other simple controls.
#include <gst/gst.h>
#include <gst/video/colorbalance.h>

#include <string>
#include <vector>

#include "ofVideoControl.h"

class ofVideoControlSet {
  public:
    ofVideoControlSet() = default;
    ~ofVideoControlSet() { detach(); }
    ofVideoControlSet(const ofVideoControlSet&) = delete;
    ofVideoControlSet& operator=(const ofVideoControlSet&) = delete;

    void attach(GstElement* pipeline);
    void detach();

    bool empty() const { return balance_.empty() && device_.empty(); }
    std::vector<ofVideoControl> list() const;
    // Clamps to the control's range; false for an unknown name.
    bool set(const std::string& name, int value);

  private:
    struct BalanceControl {
        std::string name;
        GstColorBalance* element = nullptr; // one reference each
        GstColorBalanceChannel* channel = nullptr;
    };
    struct DeviceControl {
        std::string name;
        unsigned id = 0;
        int min = 0;
        int max = 0;
    };
    void attachDevice(GstElement* pipeline);
    bool hasName(const std::string& name) const;

    std::vector<BalanceControl> balance_;
    std::vector<DeviceControl> device_;
    int deviceFd_ = -1;
};
