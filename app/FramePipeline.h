#pragma once
// One whole frame (field step, effect chain, commit) in one pass over the buffers, equal in
// every sample of every buffer to ofApp::computeField, applyEffectChain and commitFrame run
// one after the other. Those stay the reference: the chain tables are built from applyEffect.
#include <cstdint>
#include <vector>

#include "Effect.h"
#include "FrameKernels.h"
#include "ofPixels.h"

class ofApp;

// The effect chain as a function of a field sample, which the field step always leaves in
// 0..255: what the chain makes of each byte, per channel.
struct ChainTables {
    int32_t field[3][256];
    ChainPlanes planes; // the same values byte by byte, for the vector look-up
    bool identity; // the chain changes no byte on any channel
};

void buildChainTables(const std::vector<Effect>& chain, ChainTables& tables);

// The settings of the field step, read once per frame.
struct FieldSettings {
    int32_t inputMode;
    int32_t distance;
    int32_t edgeMode;
    float initialization;
    float transmission;
};

// A camera frame and the four buffers, each width x height pixels of three samples.
// lastCamera holds camera bytes (0..255), as allocation and every commit leave it; on that
// ground the camera changes of modes 5 and 6 fit 16 bits and their sums are formed in integers.
struct FrameBuffers {
    const uint8_t* camera;
    int32_t* lastCamera;
    int32_t* lastField;
    int32_t* field;
    uint8_t* display;
    int32_t width;
    int32_t height;
};

// The largest frame the fused pass takes; its row scratch lives on the stack.
constexpr int32_t fastFrameMaxWidth = 1024;
constexpr int32_t fastFrameMaxHeight = 1024;

// One frame without a pending reset. Needs 1 <= width <= fastFrameMaxWidth and
// 1 <= height <= fastFrameMaxHeight.
void runFastFrame(const FrameBuffers& buffers, const FieldSettings& settings,
                  const ChainTables& tables);

// The instrument's buffers and this camera frame, as the fast pass addresses them.
FrameBuffers frameBuffersOf(ofApp& app, const ofPixels& camera);

// One frame on the application's buffers. A pending reset (whose clearing follows the scan
// order) and frames the fused pass does not take go through the plain steps.
void runFastFrame(ofApp& app, const ofPixels& camera);
