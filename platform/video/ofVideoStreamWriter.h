#pragma once
// The sending end of a live stream: one writer per target, called from the stream's own thread
// like a recording's file writer, on the writer core's GStreamer pipeline writer. It never fails
// for good: a receiver that is missing or goes
// away costs the frames meanwhile (counted), a line when it happens and one when it is back,
// and the stream is tried again every two seconds.
#include <atomic>
#include <memory>
#include <string>

#include "ofVideoFrameWriter.h"
#include "ofVideoStreamTarget.h"

// nullptr with the reason in *error when the target cannot take a stream at all (a virtual
// camera that is missing or is not a loopback device). Frames that reach the writer but not
// the receiver (none there, or the encoder behind) are added to *discarded, which the caller
// keeps and may read from any thread.
std::unique_ptr<ofVideoFrameWriter> ofOpenVideoStreamWriter(const ofVideoStreamTarget& target, int width, int height,
                                                            int fps, std::atomic<long>* discarded, std::string* error);
