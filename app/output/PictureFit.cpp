/*
 * Reads the name of a fit and computes the centred rectangle it gives.
 */
#include "PictureFit.h"

#include <algorithm>

// Matches exact lower-case names; on false, *fit keeps its old value.
bool parsePictureFit(const std::string& text, PictureFit* fit) {
    if (text == "stretch") {
        *fit = PictureFit::STRETCH;
    } else if (text == "fit") {
        *fit = PictureFit::FIT;
    } else if (text == "fill") {
        *fit = PictureFit::FILL;
    } else {
        return false;
    }
    return true;
}

PictureRect fitPicture(PictureFit fit, int pictureW, int pictureH, int screenW, int screenH) {
    const float sw = static_cast<float>(screenW), sh = static_cast<float>(screenH);
    // Nothing to keep the aspect of: cover the screen.
    if (fit == PictureFit::STRETCH || pictureW <= 0 || pictureH <= 0) return {0.0f, 0.0f, sw, sh};
    const float scaleX = sw / static_cast<float>(pictureW);
    const float scaleY = sh / static_cast<float>(pictureH);
    // A 1920 x 1080 picture on a 1024 x 768 screen: FIT takes 0.533, giving 1024 x 576 at y 96;
    // FILL takes 0.711, giving about 1365 x 768 at x -171.
    const float scale = fit == PictureFit::FIT ? std::min(scaleX, scaleY) : std::max(scaleX, scaleY);
    const float w = static_cast<float>(pictureW) * scale, h = static_cast<float>(pictureH) * scale;
    return {(sw - w) / 2.0f, (sh - h) / 2.0f, w, h};
}
