/*
 * Turns two independent switches, a freeze and a blackout, into what is shown. The fade is one
 * level from 0 to 256, which advance() works out from the level and time of the last toggle.
 * picture() applies it to pixels and tint() gives it as a grey, so advance() has to run before
 * either is read.
 */
#include "OutputPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void OutputPicture::setup(const ofTexture& live, double fadeSeconds) {
    live_ = &live;
    fadeSeconds_ = fadeSeconds;
}

void OutputPicture::toggleBlackout(Clock::time_point now, const ofPixels& live) {
    if (faded_.size() != live.size()) faded_ = live; // made here, so no frame allocates
    // Bring the level up to now first, so a toggle in mid-fade turns back from where the fade
    // stands.
    advance(now);
    blackout_ = !blackout_;
    levelAtToggle_ = level_;
    toggledAt_ = now;
    advance(now);
    ofLogNotice() << (blackout_ ? "blackout: the output fades to black" : "blackout ended: the output comes back");
}

void OutputPicture::toggleFreeze(const ofPixels& live) {
    frozen_ = !frozen_;
    if (frozen_) {
        heldPixels_ = live;
        held_.loadData(heldPixels_);
    }
    ofLogNotice() << (frozen_ ? "freeze: the output holds its picture; the chain goes on behind it"
                              : "freeze ended: the output shows the live picture");
}

void OutputPicture::advance(Clock::time_point now) {
    const int target = blackout_ ? 0 : 256;
    if (level_ == target) return;
    const double seconds = std::chrono::duration<double>(now - toggledAt_).count();
    const double moved = fadeSeconds_ > 0 ? seconds / fadeSeconds_ * 256.0 : 256.0;
    // Capped before the cast, so a long wait cannot overflow the int. With a 0.5 s fade, 0.125 s
    // gives a step of 64: 256 falls to 192.
    const int step = static_cast<int>(std::min(256.0, std::floor(moved)));
    level_ = blackout_ ? std::max(0, levelAtToggle_ - step) : std::min(256, levelAtToggle_ + step);
}

const ofPixels& OutputPicture::picture(const ofPixels& live) {
    const ofPixels& source = frozen_ ? heldPixels_ : live;
    if (level_ == 256) return source;
    if (faded_.size() != source.size()) return source; // not asked for yet
    const uint8_t* in = source.getData();
    uint8_t* out = faded_.getData();
    const unsigned k = static_cast<unsigned>(level_);
    // Adding 128 rounds to nearest: 255 at level 128 becomes 128.
    for (size_t i = 0, n = source.size(); i < n; ++i) out[i] = static_cast<uint8_t>((in[i] * k + 128u) >> 8);
    return faded_;
}

int OutputPicture::tint() const {
    const int grey = std::min(255, level_ * 255 / 256 + (level_ == 256 ? 1 : 0));
    return (grey << 16) | (grey << 8) | grey;
}
