#pragma once
// Capture devices as GStreamer's device monitor sees them ("Video/Source").
#include <gst/gst.h>

#include <string>
#include <vector>

#include "ofVideoGrabber.h"

// The devices in the monitor's order; ids are list positions.
std::vector<ofVideoDevice> ofListVideoDevices();

// A new source element for device `id`, or nullptr with the reason in *reason.
GstElement* ofCreateVideoDeviceElement(int id, std::string* reason);
