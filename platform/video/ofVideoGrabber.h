#pragma once
// Frames from one GStreamer pipeline (a camera, a test picture, a file, raw frames or an image
// sequence), scaled to the size asked for and delivered as 8-bit RGB.
//
// The streaming thread only ever parks the newest frame; update() takes it in on the caller's
// thread. Failures are logged once per change of state and never stop the caller's loop.
#include <memory>
#include <string>
#include <vector>

#include "ofFrameRate.h"
#include "ofPixels.h"
#include "ofVideoControl.h"
#include "ofVideoDevice.h"
#include "ofVideoSource.h"

class ofVideoGrabber {
  public:
    ofVideoGrabber();
    ~ofVideoGrabber(); // closes the source
    ofVideoGrabber(const ofVideoGrabber&) = delete;
    ofVideoGrabber& operator=(const ofVideoGrabber&) = delete;

    // The capture devices, in a stable order; ids are list positions.
    std::vector<ofVideoDevice> listDevices() const;

    void setDeviceID(int id);
    void setDesiredFrameRate(int fps);
    // Chooses what setup() opens instead of the camera with the device id.
    void setSource(const ofVideoSource& source);
    // Headless runs: every frame of the source is delivered, none dropped; update() waits for
    // the next frame; a file source plays once instead of looping.
    void setDeliverEveryFrame(bool every);
    // How a source of another aspect ratio is brought to the size of setup() (default: stretched).
    void setSourceAspect(ofVideoAspect aspect);

    // Opens the source; false (and one log line saying why) when it cannot start.
    bool setup(int w, int h);
    void close();

    void update();
    bool isFrameNew() const;
    // How long the last update waited for the source's next frame (only a grabber that
    // delivers every frame waits; one that takes the newest never does).
    double lastWaitMilliseconds() const;
    const ofPixels& getPixels() const;
    ofPixels& getPixels();

    bool isInitialized() const;
    // True once a source that plays once has delivered its last frame, or has failed.
    bool isFinished() const;
    // True once the source has failed (could not start, broke off, or ended without a
    // picture), rather than ended.
    bool hasFailed() const;
    int getWidth() const;
    int getHeight() const;
    // The rate the source declares on its frames, known from the first frame on; 0/1 when it
    // declares none (a variable rate, or no frame yet).
    ofFrameRate getFrameRate() const;

    // Opens the source's own settings beside the picture, or closes them when open. Does
    // nothing without an open source or when the source exposes no controls.
    void videoSettings();
    bool isSettingsOpen() const;
    std::vector<ofVideoControl> getControls() const;
    bool setControl(const std::string& name, int value);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
