#pragma once
// Writes 8-bit RGB frames to a file on a thread of its own: raw ".rgb" frames back to back,
// a numbered PNG sequence (a pattern with %d), ".webm" / ".mkv" (VP8 / VP9) or ".avi" (Motion
// JPEG). addFrame never blocks unless asked to: when the encoder falls behind, frames are
// dropped and counted.
#include <memory>
#include <string>

#include "ofPixels.h"

class ofVideoFrameWriter;

class ofVideoRecorder {
  public:
    ofVideoRecorder();
    ~ofVideoRecorder(); // finishes the file
    ofVideoRecorder(const ofVideoRecorder&) = delete;
    ofVideoRecorder& operator=(const ofVideoRecorder&) = delete;

    // Checks the path (format known, folder writable) and starts the writer. On failure
    // returns false with a message in *error.
    bool setup(const std::string& path, int width, int height, int fps, std::string* error);
    // Starts the thread on a writer made elsewhere (a live stream); `name` names it in messages.
    void setup(std::unique_ptr<ofVideoFrameWriter> writer, const std::string& name, int width, int height);
    // Lossless mode for headless runs: addFrame waits instead of dropping.
    void setBlocking(bool blocking);

    void addFrame(const ofPixels& pixels);
    // Flushes and finishes the file; returns false if writing failed.
    bool close();

    bool isRecording() const;
    long framesWritten() const;
    long framesDropped() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
