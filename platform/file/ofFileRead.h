#pragma once
// Reading a small file someone may have pointed anywhere: a pipe with no writer, a device or a
// huge file is refused at once with one reason, never waited on or read whole.
#include <string>

enum class ofFileReadStatus { ok, missing, unreadable, notAFile, tooLarge };

struct ofFileRead {
    ofFileReadStatus status = ofFileReadStatus::ok;
    std::string bytes;
    std::string problem; // empty when ok
};

// The whole file if it is a regular file of at most `limit` bytes; `what` names it in the
// too-large message ("a settings file").
ofFileRead ofReadSmallFile(const std::string& path, unsigned long long limit, const std::string& what);

// A size as messages give it ("1.7 MB").
std::string ofMegabytes(unsigned long long bytes);
