#pragma once
// Lines of coloured text on a dark plate in the window's bottom-right corner, drawn over
// everything else (the GUI's foreground layer): for figures and states the performer glances
// at. Call it from an overlay (ofAddOverlay); outside a GUI frame it does nothing.
#include <cstddef>

struct ofxStatusPiece {
    const char* text;
    int hexColour; // 0xRRGGBB
    bool newLine;  // starts a new line (the first piece always does)
};

// Draws the pieces in order, a space between pieces on one line; returns the plate's height.
float ofxDrawStatusPlate(const ofxStatusPiece* pieces, size_t count, float margin);
