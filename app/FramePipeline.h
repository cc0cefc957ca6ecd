#pragma once
// One whole frame (field step, effect chain, commit) in one pass over the buffers, equal in
// every sample of every buffer to ofApp::computeField, applyEffectChain and commitFrame run
// one after the other. Those stay the reference: the chain tables are built from applyEffect.
// It knows the buffers, the field settings, the chain's tables and its workspace, not whose
// they are.
#include <cstdint>
#include <memory>
#include <vector>

#include "Effect.h"
#include "FrameKernels.h"

// The effect chain as a function of a field sample, which the field step always leaves in
// 0..255: what the chain makes of each byte, per channel.
struct ChainTables {
    int32_t field[3][256];
    ChainPlanes planes; // the same values byte by byte, for the vector look-up
    bool identity;      // the chain changes no byte on any channel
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
// `picture`, when given, receives the display as the texture streams it (four bytes a pixel,
// red, green, blue, 255), written as each row is committed.
struct FrameBuffers {
    const uint8_t* camera;
    int32_t* lastCamera;
    int32_t* lastField;
    int32_t* field;
    uint8_t* display;
    int32_t width;
    int32_t height;
    uint8_t* picture = nullptr;
};

// The largest frame the fused pass takes (the largest capture size); a row of scratch lives
// on the stack.
constexpr int32_t fastFrameMaxWidth = 3840;
constexpr int32_t fastFrameMaxHeight = 2160;

// The fast frame's scratch, sized when the capture size is known, so that a frame allocates
// nothing: the plan of which rows each row reads, and per band of rows its own plan and
// rings of camera changes and field-step bytes. It grows only for frames larger than it was
// sized for, or settings beyond the controls' ranges that keep more rows alive.
class FrameWorkspace {
  public:
    FrameWorkspace();
    ~FrameWorkspace();
    FrameWorkspace(const FrameWorkspace&) = delete;
    FrameWorkspace& operator=(const FrameWorkspace&) = delete;

    // The frame runs in this many bands of rows, one per core; 0 (the default): all cores.
    void setThreads(int32_t threads);
    int32_t threads() const;
    // The cores this process may run on at once.
    static int32_t cores();
    // Sizes the scratch for frames of width x height at the settings the controls reach.
    void allocate(int32_t width, int32_t height);

    struct Scratch;
    std::unique_ptr<Scratch> scratch;

  private:
    int32_t threads_ = 0;
};

// Whether the fused pass takes frames of this size.
bool fastFrameTakes(int32_t width, int32_t height);

// One frame without a pending reset. Needs fastFrameTakes(width, height).
void runFastFrame(const FrameBuffers& buffers, const FieldSettings& settings,
                  const ChainTables& tables, FrameWorkspace& workspace);
// The same on a workspace of its own, one band (allocates).
void runFastFrame(const FrameBuffers& buffers, const FieldSettings& settings,
                  const ChainTables& tables);
