#pragma once
// Drawing state of the current frame.

// Sets the background colour and clears the frame to it.
void ofBackground(int r, int g, int b, int a = 255);
// The colour that following drawing is tinted with (0xRRGGBB, opaque).
void ofSetHexColor(int hexColor);
// From now on drawing blends by source alpha.
void ofEnableAlphaBlending();

// Set by the window back end around the life of its OpenGL context. Without a current
// context (headless runs, unit tests) drawing calls do nothing.
void ofSetGlContextCurrent(bool current);
bool ofIsGlContextCurrent();

// Starts a frame: viewport over the framebuffer, drawing coordinates in window pixels with
// the origin top-left, cleared to the background colour. Called by the main loop.
void ofSetupFrame(int windowWidth, int windowHeight, int framebufferWidth, int framebufferHeight);
