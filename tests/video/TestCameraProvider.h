#pragma once
// A capture device for tests, offered through GStreamer's own device-provider mechanism: the
// grabber finds it with its device monitor like a real camera. Each opening is a live test
// picture that ends after a number of frames, as a camera does when it is unplugged.
#include <gst/gst.h>

struct TestCameraBehaviour {
    int framesPerOpening = 30;
    bool refuseToOpen = false; // the device is listed but gives no element, as while it is re-plugged
};

// Registers the provider once per process; the behaviour is read at every opening.
TestCameraBehaviour& installTestCamera();
