#pragma once
// Writes 8-bit RGB frames on a thread of its own through an ofVideoFrameWriter: a file (raw
// ".rgb" frames, a numbered PNG sequence, ".webm" / ".mkv" VP8, ".avi" Motion JPEG, ".mp4"
// H.264) or any GStreamer chain (streams).
//
// addFrame never blocks unless asked to: when the encoder falls behind, frames are dropped and
// counted. A writer error (a full disk, a lost receiver) ends the writing: hasFailed() turns
// true, later frames are dropped, and closing keeps what was written where the form allows,
// with one log line naming the cause. No wait is unbounded.
#include <cstdint>
#include <memory>
#include <string>

#include "ofFrameRate.h"
#include "ofPixels.h"
#include "ofVideoFrameWriter.h"

class ofVideoRecorder {
  public:
    ofVideoRecorder();
    ~ofVideoRecorder(); // finishes the file
    ofVideoRecorder(const ofVideoRecorder&) = delete;
    ofVideoRecorder& operator=(const ofVideoRecorder&) = delete;

    // Checks the path (form known, folder writable), creates the file under a temporary name
    // and starts the writer. On failure returns false with a message in *error.
    bool setup(const std::string& path, int width, int height, ofFrameRate rate, std::string* error);
    // With sound (in the forms that carry it) and the file's other options. `soundFile`, when
    // given, is decoded beside the frames, as far as they go: the same frames give the same
    // sound. Otherwise the sound is what addSound brings.
    bool setup(const std::string& path, int width, int height, ofFrameRate rate, std::string* error,
               const ofVideoRecordOptions& options, const std::string& soundFile = {});
    // Starts with a writer of the caller's (ofOpenVideoPipelineWriter for a stream); `name`
    // stands for it in log lines.
    bool setup(std::unique_ptr<ofVideoFrameWriter> writer, const std::string& name, int width, int height,
               ofFrameRate rate = ofFrameRate());
    // Lossless mode for headless runs: addFrame waits for room instead of dropping.
    void setBlocking(bool blocking);

    // Frame n of the recording is stamped n / rate, dropped frames counted in.
    void addFrame(const ofPixels& pixels);
    // Stamped `time` ns after the recording began; a time not after the last frame's is moved
    // just after it.
    void addFrame(const ofPixels& pixels, uint64_t time);

    // Sound starting `time` ns after the recording began (negative: before it; that part is
    // left out). The sound goes into the file up to the end of each frame written; a gap
    // (the input lost a while) becomes silence, and when not blocking, sound that has not
    // come half a second after a frame's time is silence too, so the file never waits for it.
    // Copied into slots of the recorder's own; dropped and counted when they are full.
    void addSound(const float* samples, size_t frames, int64_t time);
    // Whether the file carries sound.
    bool hasSound() const;

    // Asks the writer to finish after the frames queued and returns at once; isFinished()
    // tells when it is done, close() waits for it.
    void requestClose();
    bool isFinished() const;
    // Finishes the file (a bounded wait); false if writing failed.
    bool close();

    bool isRecording() const;
    // A write failed: the recording should end; the cause is in error().
    bool hasFailed() const;
    std::string error() const;
    // Where the frames are once closed (see ofVideoFrameWriter::keptAt).
    std::string keptAt() const;
    long framesWritten() const;
    long framesDropped() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
