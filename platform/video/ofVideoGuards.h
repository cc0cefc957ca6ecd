#pragma once
// Checks on what a file or image sequence delivers, inside its pipeline, before a picture is
// decoded or taken in: a picture too large to hold, a damaged image in a sequence, frames
// missing from a damaged file. Each posts one message on the pipeline's bus.
#include <gst/gst.h>

#include <string>

#include "ofVideoSource.h"

// The largest picture a decoded source may deliver, in either direction. A larger one is
// refused from its header, before the decoder allocates it.
constexpr int ofVideoMaxFrameSide = 8192;

// The capsfilter that ofVideoAddGuards watches, to follow the source's own head in the
// pipeline description ("" for sources that need no guard).
std::string ofVideoGuardDescription(ofVideoSource::Kind kind);

// Attaches the checks to a pipeline built from a description with the guard in it.
void ofVideoAddGuards(GstElement* pipeline, ofVideoSource::Kind kind);

// The text of a message the guards posted (a sentence of its own); false for any other.
bool ofVideoGuardText(GstMessage* message, std::string* text);

// Whether a whole PNG file's chunks are all there, from its header to its end, with matching
// checksums; false with why in *problem.
bool ofPngIsWhole(const unsigned char* data, size_t size, std::string* problem);

// What keeps a local file from being played: not a regular file (a pipe, a device, a
// folder), or unreadable. "" when it may be played.
std::string ofVideoFileProblem(const std::string& path);

// A file whose header gives more bytes than it holds (a RIFF/AVI cut short); "" otherwise.
std::string ofVideoFileCutShort(const std::string& path);
