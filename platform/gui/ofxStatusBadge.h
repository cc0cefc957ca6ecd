#pragma once
// A small filled disc with a line of text beside it, drawn over everything else in the window
// (the GUI's foreground layer): for a state the performer must see at a glance, such as a
// running recording. Call it from an overlay (ofAddOverlay); outside a GUI frame it does
// nothing, so it never reaches a picture taken before the GUI is drawn.
#include <string>

// (x, y): the top-left corner in window pixels; colour as 0xRRGGBB.
void ofxDrawStatusBadge(float x, float y, int hexColour, const char* text);
// The badge's width and height for this text (0 outside a GUI frame), to place it.
float ofxStatusBadgeWidth(const char* text);
float ofxStatusBadgeHeight();
