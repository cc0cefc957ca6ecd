#pragma once
// What leaves the instrument for the audience (the output window, the takes, the streams): the
// live picture, or, at the performer's choice, the picture held by a freeze and faded to black
// by a blackout. The chain and the field go on behind both; the control window always shows
// the live picture.
#include <chrono>

#include "ofMain.h"

class OutputPicture {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr double defaultFadeSeconds = 0.5;

    // The live picture's texture, drawn while neither holds; the fade's length.
    void setup(const ofTexture& live, double fadeSeconds);

    // Fades to black, or back from it, over the fade time from now.
    void toggleBlackout(Clock::time_point now, const ofPixels& live);
    // Holds a copy of the live picture, or lets it go.
    void toggleFreeze(const ofPixels& live);
    bool blackout() const { return blackout_; }
    bool frozen() const { return frozen_; }

    // Once a frame, before the picture is handed on: where the fade stands now.
    void advance(Clock::time_point now);

    // For the takes and streams: the live picture itself while neither holds, else the held
    // or faded copy (computed in buffers made when the performer first asked, so no frame
    // allocates).
    const ofPixels& picture(const ofPixels& live);
    // For the output window: the texture to draw and the grey (0xRRGGBB) to tint it with.
    const ofTexture& texture() const { return frozen_ ? held_ : *live_; }
    int tint() const;

  private:
    // 0 (black) to 256 (the picture as it is).
    int level() const { return level_; }

    const ofTexture* live_ = nullptr;
    double fadeSeconds_ = defaultFadeSeconds;
    bool blackout_ = false;
    bool frozen_ = false;
    int level_ = 256;
    int levelAtToggle_ = 256;
    Clock::time_point toggledAt_{};
    ofPixels heldPixels_;
    ofTexture held_;
    ofPixels faded_;
};
