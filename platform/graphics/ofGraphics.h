#pragma once
// Drawing state of the current frame.

// Sets the background colour and clears the frame to it.
void ofBackground(int r, int g, int b, int a = 255);
// The colour that following drawing is tinted with (0xRRGGBB, opaque).
void ofSetHexColor(int hexColor);
// From now on drawing blends by source alpha.
void ofEnableAlphaBlending();
