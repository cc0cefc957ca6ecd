#include "ofTexture.h"

// Pixel-buffer objects are OpenGL 1.5/2.1, declared by glext.h and exported by libGL.
#define GL_GLEXT_PROTOTYPES

#include <chrono>
#include <cstdio>
#include <cstring>
#include <GL/gl.h>
#include <GL/glext.h>

#include "ofGraphics.h"
#include "ofLog.h"

namespace {

// Whether `name` is one of the space-separated names in `list`.
bool listHas(const char* list, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

// Whether the current context streams through pixel-buffer objects: OpenGL 2.1, or buffer
// objects (1.5) with the extension. Entry points the context lacks must not be called.
bool contextHasPixelBuffers() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
    if (major > 2 || (major == 2 && minor >= 1)) return true;
    if (major < 1 || (major == 1 && minor < 5)) return false;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && listHas(extensions, "GL_ARB_pixel_buffer_object");
}

// Whether the current context maps a buffer range, and so can hand out a buffer's storage for
// rewriting whole without waiting for its last use: OpenGL 3.0, or the extension.
bool contextMapsRanges() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    if (version != nullptr && std::sscanf(version, "%d", &major) == 1 && major >= 3) return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && listHas(extensions, "GL_ARB_map_buffer_range");
}

GLenum glFormat(int channels) { return channels == 1 ? GL_LUMINANCE : GL_RGB; }

// Colour textures are stored with four bytes a pixel, red, green, blue, alpha, the layout
// streamed pictures arrive in, so that the driver copies them as they are (Mesa converts a
// blue-first layout pixel by pixel: 3.3 ms against 0.43 ms a 1920 x 1080 picture); RGB pixels
// loaded directly get alpha 1.
// Samples are tightly packed (a 512-pixel RGB row is 1536 bytes, but other widths are not
// multiples of 4).
void uploadWhole(unsigned id, const ofPixels& pixels, bool create) {
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = glFormat(pixels.getNumChannels());
    if (create && pixels.getNumChannels() == 3) {
        // Made for the streamed layout, so the driver stores it as it arrives; then filled.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.getWidth(), pixels.getHeight(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels.getWidth(), pixels.getHeight(), format, GL_UNSIGNED_BYTE,
                        pixels.getData());
    } else if (create) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, pixels.getWidth(), pixels.getHeight(), 0, format,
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
    if (!ofIsGlContextCurrent()) return;
    if (id_ != 0) glDeleteTextures(1, &id_);
    if (streamBuffers_[0] != 0) glDeleteBuffers(2, streamBuffers_);
}

void ofTexture::allocate(const ofPixels& pixels) {
    // The stream buffers have the old size; the next mapStream makes new ones.
    if (streamBuffers_[0] != 0 && !streamMapped_ && ofIsGlContextCurrent()) {
        glDeleteBuffers(2, streamBuffers_);
        streamBuffers_[0] = streamBuffers_[1] = 0;
    }
    width_ = pixels.getWidth();
    height_ = pixels.getHeight();
    channels_ = pixels.getNumChannels();
    if (!ofIsGlContextCurrent() || !pixels.isAllocated()) return;
    if (id_ == 0) {
        streams_ = contextHasPixelBuffers();
        streamInvalidates_ = streams_ && contextMapsRanges();
        if (!streams_) {
            const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            ofLogNotice() << "OpenGL " << (version != nullptr ? version : "(no version)")
                          << " has no pixel buffers: pictures are loaded from memory";
        }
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
    const auto start = std::chrono::steady_clock::now();
    // A buffer of another size or format makes a new texture rather than a partial one.
    if (id_ == 0 || pixels.getWidth() != width_ || pixels.getHeight() != height_ ||
        pixels.getNumChannels() != channels_) {
        allocate(pixels);
    } else if (ofIsGlContextCurrent() && pixels.isAllocated()) {
        uploadWhole(id_, pixels, false);
    }
    lastLoadMilliseconds_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

uint8_t* ofTexture::mapStream(const ofPixels& pixels) {
    if (!pixels.isAllocated() || pixels.getNumChannels() != 3 || streamMapped_ || !ofIsGlContextCurrent())
        return nullptr;
    if (id_ == 0 || pixels.getWidth() != width_ || pixels.getHeight() != height_ || channels_ != 3)
        allocate(pixels);
    if (id_ == 0 || !streams_) return nullptr;
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(width_) * height_ * 4;
    // One buffer whose storage each map gives up, where the context can say so (a driver that
    // still reads it gives fresh storage; one that copied it already, as llvmpipe does in the
    // upload call, gives the same memory back, still in cache); else two taking turns.
    const int buffers = streamInvalidates_ ? 1 : 2;
    if (streamBuffers_[0] == 0) {
        glGenBuffers(buffers, streamBuffers_);
        for (int i = 0; i < buffers; ++i) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, streamBuffers_[i]);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, streamBuffers_[streamNext_]);
    void* mapped = streamInvalidates_
                       ? glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes,
                                          GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)
                       : glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    streamMapped_ = mapped != nullptr;
    lastLoadMilliseconds_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return static_cast<uint8_t*>(mapped);
}

void ofTexture::unmapStream() {
    if (!streamMapped_) return;
    streamMapped_ = false;
    if (!ofIsGlContextCurrent()) return;
    const auto start = std::chrono::steady_clock::now();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, streamBuffers_[streamNext_]);
    // False when the buffer's content was lost meanwhile (a mode switch): keep the last picture.
    if (glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE) {
        glBindTexture(GL_TEXTURE_2D, id_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (!streamInvalidates_) streamNext_ ^= 1;
    lastLoadMilliseconds_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
