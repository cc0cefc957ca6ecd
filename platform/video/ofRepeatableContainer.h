#pragma once
// The muxers write the wall-clock time into a file (MP4's movie, track and media headers,
// Matroska's DateUTC) and Matroska's track UIDs are random, so the same frames and sound never
// gave the same bytes twice. This sets those fields in place, in a finished file: the times to
// 0 (MP4: 1904, Matroska: 2001) and each track's UID to its track number (unique and not 0),
// with the tags that name a track by UID following it. Nothing else moves.
#include <string>

// Files of another form are left as they are. false with the reason when the file could not
// be read or written or its structure is not what the muxers write.
bool ofMakeContainerRepeatable(const std::string& path, std::string* error);
