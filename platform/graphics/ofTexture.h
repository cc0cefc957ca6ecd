#pragma once
// A picture on the GPU, refilled from an 8-bit pixel buffer and drawn as a rectangle.
// Without an OpenGL context (headless runs) every call is a harmless no-op.
#include <cstdint>

#include "ofPixels.h"

class ofTexture {
  public:
    ofTexture() = default;
    ofTexture(const ofTexture&) = delete;
    ofTexture& operator=(const ofTexture&) = delete;
    ~ofTexture();

    // Creates the texture at the buffer's size and format and loads its content.
    void allocate(const ofPixels& pixels);
    // Replaces the whole content; a buffer of another size or format reallocates.
    void loadData(const ofPixels& pixels);
    // Streaming a colour picture without conversion: mapStream gives a pixel buffer for a
    // picture of the size of `pixels`, width x height pixels of 4 bytes, red, green, blue,
    // alpha (rows width x 4 bytes apart), which the caller fills whole; unmapStream makes it
    // the texture's content, the driver copying it as it is. A frame never waits for the copy
    // of the one before: one buffer whose old storage each map gives up where the context maps
    // buffer ranges (OpenGL 3.0 or the extension), else two taking turns. nullptr without a
    // context, on a context
    // without pixel buffers (before OpenGL 2.1 without the extension; said once, when the
    // texture is made) or for pixels that are not RGB: then load them instead.
    uint8_t* mapStream(const ofPixels& pixels);
    void unmapStream();

    // Draws the whole texture into the rectangle, stretched to fit it exactly.
    void draw(float x, float y, float w, float h) const;

    bool isAllocated() const { return width_ > 0 && height_ > 0; }
    // How long the last loadData, or mapStream and unmapStream together, took, for the
    // frame's accounting.
    double lastLoadMilliseconds() const { return lastLoadMilliseconds_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

  private:
    unsigned id_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    unsigned streamBuffers_[2] = {0, 0};
    int streamNext_ = 0;
    bool streamMapped_ = false;
    bool streams_ = false; // the context has pixel buffers
    bool streamInvalidates_ = false; // and maps buffer ranges
    double lastLoadMilliseconds_ = 0;
};
