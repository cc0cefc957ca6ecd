#include "ofGraphics.h"

#include <GL/gl.h>

namespace {

// The drawing state the kit keeps for the one window: whether a context is current and
// the colour each frame is cleared to.
struct GraphicsState {
    bool glCurrent = false;
    float background[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

GraphicsState& graphicsState() {
    static GraphicsState state;
    return state;
}

float unitColor(int value) {
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    return static_cast<float>(value) / 255.0f;
}

void clearToBackground() {
    const float* c = graphicsState().background;
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

} // namespace

void ofSetGlContextCurrent(bool current) { graphicsState().glCurrent = current; }

bool ofIsGlContextCurrent() { return graphicsState().glCurrent; }

void ofBackground(int r, int g, int b, int a) {
    float* c = graphicsState().background;
    c[0] = unitColor(r);
    c[1] = unitColor(g);
    c[2] = unitColor(b);
    c[3] = unitColor(a);
    if (ofIsGlContextCurrent()) clearToBackground();
}

void ofSetHexColor(int hexColor) {
    if (!ofIsGlContextCurrent()) return;
    glColor4ub(static_cast<GLubyte>((hexColor >> 16) & 0xff), static_cast<GLubyte>((hexColor >> 8) & 0xff),
               static_cast<GLubyte>(hexColor & 0xff), 255);
}

void ofEnableAlphaBlending() {
    if (!ofIsGlContextCurrent()) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ofSetupFrame(int windowWidth, int windowHeight, int framebufferWidth, int framebufferHeight) {
    if (!ofIsGlContextCurrent()) return;
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A minimised window has no area to map onto; glOrtho would reject it.
    if (windowWidth > 0 && windowHeight > 0) glOrtho(0.0, windowWidth, windowHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    clearToBackground();
}
