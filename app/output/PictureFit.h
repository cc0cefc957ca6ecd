#pragma once
// How the picture fills a screen of another shape.
#include <string>

enum class PictureFit {
    STRETCH, // the whole screen, the aspect lost (as in the control window)
    FIT,     // the whole picture, aspect kept, black bars where the shapes differ
    FILL,    // the whole screen, aspect kept, the picture's overhang cut off
};

// "stretch", "fit" or "fill"; false for anything else.
bool parsePictureFit(const std::string& text, PictureFit* fit);

// Where a picture of pictureW x pictureH goes on a screen of screenW x screenH, in screen
// pixels; for FILL it reaches past the screen's edges.
struct PictureRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};
PictureRect fitPicture(PictureFit fit, int pictureW, int pictureH, int screenW, int screenH);
