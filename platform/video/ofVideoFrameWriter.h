#pragma once
// The file end of the recorder: one writer per recording form, called from one thread.
#include <memory>
#include <string>

#include "ofPixels.h"

class ofVideoFrameWriter {
  public:
    virtual ~ofVideoFrameWriter() = default;
    // false (with error()) when the frame could not be written.
    virtual bool write(const ofPixels& frame) = 0;
    // Finishes the file; false when it could not be completed.
    virtual bool finish() = 0;
    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

// Checks the form and the path, then opens the file or starts the encoder. nullptr with the
// reason in *error when recording cannot start.
std::unique_ptr<ofVideoFrameWriter> ofOpenVideoFrameWriter(const std::string& path, int width, int height,
                                                            int fps, std::string* error);
