#pragma once
// The far end of a recorder: one writer per recording form (or stream), called from one thread.
//
// A file is written under a temporary name beside its target ("take.unfinished-Ab12Cd.webm")
// and renamed over the target when finished, so an existing file is replaced by a whole take
// or not at all. No call waits without a bound: a stuck or failed encoder is an error.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ofFrameRate.h"
#include "ofPixels.h"

// Sound beside the frames: interleaved 32-bit float samples. A rate of 0: picture only.
struct ofVideoRecordSound {
    int rate = 0;
    int channels = 0;
    bool any() const { return rate > 0 && channels > 0; }
};

// How a file is written besides its frames.
struct ofVideoRecordOptions {
    ofVideoRecordSound sound; // taken by the forms that carry sound (ofVideoRecordTakesSound)
    // No wall-clock time or random number in the file, so the same frames and sound give the
    // same bytes (see ofRepeatableContainer.h).
    bool repeatable = false;
};

class ofVideoFrameWriter {
  public:
    virtual ~ofVideoFrameWriter() = default;
    // Writes one frame that shows `time` ns after the take began, for `duration` ns. false
    // (with error()) when it could not be written; every later write fails too.
    virtual bool write(const ofPixels& frame, uint64_t time, uint64_t duration) = 0;
    // Writes `frames` sample frames of sound starting `time` ns after the take began (a writer
    // opened with sound only; the others take it and drop it). false (with error()) on failure.
    virtual bool writeSound(const float* /*samples*/, size_t /*frames*/, uint64_t /*time*/) { return true; }
    // No more sound comes; the frames may go on.
    virtual void endSound() {}
    // Whether the file carries the sound given to it.
    virtual bool hasSound() const { return false; }
    // Finishes the take; false (with error()) when it could not be completed. After a failure
    // the frames written so far are kept where the form allows (see keptAt()).
    virtual bool finish() = 0;
    // The cause of the failure, such as "No space left on device".
    const std::string& error() const { return error_; }
    // Where the frames are after finish(): the target; after a failure the target when there
    // was no file there before, else the temporary name; "" when nothing could be kept.
    const std::string& keptAt() const { return keptAt_; }

  protected:
    std::string error_;
    std::string keptAt_;
};

// Checks a recording path without touching anything: a known form (.rgb, .webm, .mkv, .avi,
// .mp4, a numbered PNG pattern), an existing writable folder, no target that is not a regular
// file, and for a PNG pattern no file of it in the folder yet. "" when it may be recorded to,
// else the reason.
std::string ofCheckVideoRecordPath(const std::string& path);

// Whether the path's form carries sound: .mp4 (AAC), .webm and .mkv (Opus); raw frames, PNG
// sequences and Motion JPEG .avi are pictures only.
bool ofVideoRecordTakesSound(const std::string& path);

// Checks that the path's form takes pictures of width x height (its encoder or container may
// not): "" when it does, else the reason.
std::string ofCheckVideoRecordSize(const std::string& path, int width, int height);

// Checks the path, then creates the temporary file and starts the encoder. nullptr with the
// reason in *error when recording cannot start.
std::unique_ptr<ofVideoFrameWriter> ofOpenVideoFrameWriter(const std::string& path, int width, int height,
                                                            ofFrameRate rate, std::string* error,
                                                            const ofVideoRecordOptions& options = {});

// Frames into any GStreamer chain: "appsrc ! videoconvert ! " + tail, e.g. "x264enc ! mpegtsmux
// ! udpsink host=... port=...". Errors from the bus end it; finish() sends the end of stream and
// waits for it within a bound. nullptr with the reason in *error when the chain cannot start.
// `prepare`, when given, gets the pipeline (a GstElement*) once built and before it starts, to
// find an element and connect to its signals.
std::unique_ptr<ofVideoFrameWriter> ofOpenVideoPipelineWriter(const std::string& tail, int width, int height,
                                                               ofFrameRate rate, std::string* error,
                                                               const std::function<void(void* pipeline)>& prepare = {});
