#pragma once
// What the instrument offers the rooms that steer it from outside its own keys and panels
// (live control, modulation, the stage, the journal and its replay): operations on its chain,
// its field, its picture and its panels, and its controls by label path. They reach it only
// through this, so its data stays its own.
#include <cstdint>
#include <string>
#include <vector>

#include "Effect.h"
#include "FramePipeline.h"
#include "ofPixels.h"

class ofxBaseGui;
class ofTexture;

class Instrument {
  public:
    // The chain's records in order, to read.
    virtual const std::vector<Effect>& chain() const = 0;
    // Appends a record of the kind and rebuilds the panels, as its key and button do.
    virtual void addEffect(EffectKind kind) = 0;
    // Appends a record without rebuilding the panels (the caller rebuilds once after many);
    // false, changing nothing, when the chain already holds effectChainLimit records.
    virtual bool appendEffect(EffectKind kind) = 0;
    // Delete and exchange at positions (nothing for a position outside the chain): V1 and V2
    // stay where they are, only kept within the chain.
    virtual void deleteEffectAt(int32_t position) = 0;
    virtual void swapEffectsAt(int32_t p, int32_t q) = 0;
    // The whole chain at once (a preset): V1 and V2 kept within it, the panels rebuilt once.
    virtual void replaceChain(std::vector<Effect> records) = 0;

    // The field, the previous field and the picture to black at once; the chain and the
    // sliders stay, and the next frame starts as the first one does.
    virtual void clearPicture() = 0;
    // The picture as shown, and the texture it is drawn from.
    virtual const ofPixels& picture() const = 0;
    virtual ofTexture& pictureTexture() = 0;

    // The field's settings as the frame reads them, and set back exactly as they were read
    // (a replay's: no slider clamps them again).
    virtual FieldSettings fieldSettings() const = 0;
    virtual void setFieldSettings(const FieldSettings& settings) = 0;
    // One camera frame of the capture size through the field and the chain into the picture.
    virtual void presentFrame(const ofPixels& camera) = 0;
    // Whether the next frame starts as the first one does (after set-up or a clear), and that
    // it goes on from the field as it is instead (a replay begun mid-performance).
    virtual bool startsAfresh() const = 0;
    virtual void goOnFromField() = 0;
    // What the next frame reads from the frames before it: the last camera frame and the last
    // field, three 32-bit samples a pixel.
    virtual const ofPixels_<int>& lastCamera() const = 0;
    virtual ofPixels_<int>& lastCamera() = 0;
    virtual const ofPixels_<int>& lastField() const = 0;
    virtual ofPixels_<int>& lastField() = 0;

    virtual bool panelsShown() const = 0;
    virtual void showPanels(bool shown) = 0;
    // A control added below the control panel's add buttons; it outlives the panels.
    virtual void addPanelRow(ofxBaseGui* row) = 0;
    virtual void rebuildPanels() = 0;
    // The width of the control panel, beside which other panels are drawn.
    virtual float controlPanelWidth() const = 0;
    // A control of either panel by label path ("Input mode", "Effect-chain/0 - XOR/Value");
    // nullptr when none. By address: control/AddressSpace.h.
    virtual ofxBaseGui* findPanelControl(const std::string& labelPath) const = 0;

  protected:
    ~Instrument() = default;
};
