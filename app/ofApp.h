#pragma once
// The instrument: a camera feeding a per-pixel feedback field, rewritten by an effect chain
// the performer builds live, shown full-window with two panels of controls.
#include <cstdint>
#include <vector>

#include "ChainTableCache.h"
#include "Effect.h"
#include "FramePipeline.h"
#include "Instrument.h"
#include "ofMain.h"
#include "ofxGui.h"

class ofApp : public ofBaseApp, public Instrument {
  public:
    // No constructor: the object is value-initialised, every number 0 and every flag false
    // until setup().
    void setup() override;
    // setup at another capture size (the command line's --size); setup() is 512 x 384.
    void setupAtSize(int32_t width, int32_t height);
    void update() override;
    void draw() override;
    void windowResized(int w, int h) override;
    void keyPressed(int key) override;
    // One camera frame through processFrame into the picture and its texture.
    void presentFrame(const ofPixels& camera) override;
    // Called with each frame that fits, just before it is processed (nothing by default).
    virtual void frameStarting(const ofPixels& camera) { (void)camera; }

    // Flat sample index of (x, y, channel), the coordinates mapped by the edge mode.
    int32_t pixelIndex(int32_t x, int32_t y, int32_t channel) const;
    // The plain frame steps: field, chain, commit.
    void computeField(const ofPixels& camera);
    void applyEffectChain();
    void commitFrame(const ofPixels& camera);
    // One frame on the buffers, by the plain steps or the fused pass (the one place that
    // chooses); false, touching nothing, when the camera frame does not fit. A `picture` (see
    // FrameBuffers) is filled either way.
    bool processFrame(const ofPixels& camera, uint8_t* picture = nullptr);
    // The buffers and this camera frame, as the fused pass addresses them.
    FrameBuffers frameBuffers(const ofPixels& camera);

    // What the other rooms reach (Instrument.h).
    const std::vector<Effect>& chain() const override { return effectChain; }
    void addEffect(EffectKind kind) override;
    bool appendEffect(EffectKind kind) override;
    void deleteEffectAt(int32_t position) override;
    void swapEffectsAt(int32_t p, int32_t q) override;
    void replaceChain(std::vector<Effect> records) override;
    void clearPicture() override;
    FieldSettings fieldSettings() const override;
    void setFieldSettings(const FieldSettings& settings) override;
    bool startsAfresh() const override { return resetPending; }
    void goOnFromField() override { resetPending = false; }
    const ofPixels_<int>& lastCamera() const override { return lastCameraPixels; }
    ofPixels_<int>& lastCamera() override { return lastCameraPixels; }
    const ofPixels_<int>& lastField() const override { return lastFieldPixels; }
    ofPixels_<int>& lastField() override { return lastFieldPixels; }
    const ofPixels& picture() const override { return displayPixels; }
    ofTexture& pictureTexture() override { return displayTexture; }
    bool panelsShown() const override { return !hideGui; }
    void showPanels(bool shown) override { hideGui = !shown; }
    void addPanelRow(ofxBaseGui* row) override { panelExtras.push_back(row); }
    void rebuildPanels() override { rebuildGui(); }
    float controlPanelWidth() const override { return controlPanel.getWidth(); }
    ofxBaseGui* findPanelControl(const std::string& labelPath) const override;

    // "Delete V1" and "Swap V1 and V2".
    void deleteEffect();
    void swapEffects();
    void rebuildGui();

    // Pieces of the operations above, named after what they do.
    static void logDevice(const ofVideoDevice& device);
    void setupControls();
    void drawPanels();
    // Whether the camera frame and the four buffers all have the capture size.
    bool frameFits(const ofPixels& camera) const;
    // Whether every sample of the previous field is 0 (so a pending reset changes nothing).
    bool previousFieldIsBlack() const;
    // The new field sample at (x, y, channel), index i, by the current input mode.
    int32_t inputSample(const ofPixels& camera, int32_t x, int32_t y, int32_t channel,
                        int32_t i) const;
    ofParameterGroup chainGroup() const;

    ofVideoGrabber grabber;
    ofPixels displayPixels;
    ofPixels_<int> lastCameraPixels;
    ofPixels_<int> lastFieldPixels;
    ofPixels_<int> fieldPixels;
    ofxButton deleteButton;
    ofxButton swapButton;
    ofxSlider<int> v1Slider;
    ofxSlider<int> v2Slider;
    ofxSlider<int> inputModeSlider;
    ofxSlider<int> distanceSlider;
    ofxSlider<int> edgeModeSlider;
    ofxSlider<float> initializationSlider;
    ofxSlider<float> transmissionSlider;
    ofTexture displayTexture;
    int32_t camWidth;
    int32_t camHeight;
    int32_t windowHeight;
    int32_t windowWidth;
    bool resetPending;
    bool hideGui;
    ofxPanel controlPanel;
    ofxPanel chainPanel;
    std::vector<Effect> effectChain;
    std::vector<ofxButton> addButtons;
    // Controls added below the add buttons by optional features (none by default).
    std::vector<ofxBaseGui*> panelExtras;
    // The fast frame's scratch, sized in setup, and the chain's tables it reads (after the
    // documented members: they only serve the fast twin of the frame steps).
    FrameWorkspace frameWorkspace;
    ChainTableCache chainTables;
};
