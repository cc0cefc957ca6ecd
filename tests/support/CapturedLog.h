#pragma once
// Every log line and its level, kept for the test to read instead of printed: hand `sink` and
// the log to ofSetLogSink.
#include <string>
#include <vector>

#include "ofLog.h"

namespace testsupport {

struct CapturedLog {
    std::vector<std::string> lines;
    std::vector<ofLogLevel> levels;

    static void sink(ofLogLevel level, const std::string& line, void* user) {
        auto* log = static_cast<CapturedLog*>(user);
        log->lines.push_back(line);
        log->levels.push_back(level);
    }
};

} // namespace testsupport
