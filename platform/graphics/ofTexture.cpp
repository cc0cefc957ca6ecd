#include "ofTexture.h"

#include <GL/gl.h>

#include "ofGraphics.h"

namespace {

GLenum glFormat(int channels) { return channels == 1 ? GL_LUMINANCE : GL_RGB; }

// Samples are tightly packed (a 512-pixel RGB row is 1536 bytes, but other widths are not
// multiples of 4).
void uploadWhole(unsigned id, const ofPixels& pixels, bool create) {
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = glFormat(pixels.getNumChannels());
    if (create) {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), pixels.getWidth(), pixels.getHeight(), 0, format,
                     GL_UNSIGNED_BYTE, pixels.getData());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels.getWidth(), pixels.getHeight(), format, GL_UNSIGNED_BYTE,
                        pixels.getData());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

ofTexture::~ofTexture() {
    // Once the context is gone its textures went with it.
    if (id_ != 0 && ofIsGlContextCurrent()) glDeleteTextures(1, &id_);
}

void ofTexture::allocate(const ofPixels& pixels) {
    width_ = pixels.getWidth();
    height_ = pixels.getHeight();
    channels_ = pixels.getNumChannels();
    if (!ofIsGlContextCurrent() || !pixels.isAllocated()) return;
    if (id_ == 0) {
        glGenTextures(1, &id_);
        glBindTexture(GL_TEXTURE_2D, id_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    uploadWhole(id_, pixels, true);
}

void ofTexture::loadData(const ofPixels& pixels) {
    // A buffer of another size or format makes a new texture rather than a partial one.
    if (id_ == 0 || pixels.getWidth() != width_ || pixels.getHeight() != height_ ||
        pixels.getNumChannels() != channels_) {
        allocate(pixels);
        return;
    }
    if (!ofIsGlContextCurrent() || !pixels.isAllocated()) return;
    uploadWhole(id_, pixels, false);
}

void ofTexture::draw(float x, float y, float w, float h) const {
    if (id_ == 0 || !ofIsGlContextCurrent()) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id_);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, y);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(x + w, y);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(x + w, y + h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x, y + h);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}
