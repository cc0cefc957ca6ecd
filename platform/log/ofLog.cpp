#include "ofLog.h"

#include <cstdio>
#include <mutex>

namespace {

// The logger is the one piece of process-wide state here: every thread (GStreamer's
// included) reaches it, so it sits behind a lock.
struct LogState {
    std::mutex mutex;
    ofLogLevel level = OF_LOG_NOTICE;
    ofLogSink sink = nullptr;
    void* user = nullptr;
};

LogState& logState() {
    static LogState state;
    return state;
}

const char* levelName(ofLogLevel level) {
    switch (level) {
    case OF_LOG_VERBOSE: return "verbose";
    case OF_LOG_NOTICE: return "notice";
    case OF_LOG_WARNING: return "warning";
    case OF_LOG_ERROR: return "error";
    case OF_LOG_FATAL_ERROR: return "fatal";
    case OF_LOG_SILENT: break;
    }
    return "silent";
}

} // namespace

void ofSetLogLevel(ofLogLevel level) {
    std::lock_guard<std::mutex> lock(logState().mutex);
    logState().level = level;
}

ofLogLevel ofGetLogLevel() {
    std::lock_guard<std::mutex> lock(logState().mutex);
    return logState().level;
}

void ofSetLogSink(ofLogSink sink, void* user) {
    std::lock_guard<std::mutex> lock(logState().mutex);
    logState().sink = sink;
    logState().user = user;
}

std::string ofLogFormat(ofLogLevel level, const std::string& message) {
    return std::string("[") + levelName(level) + "] " + message;
}

ofLog::~ofLog() {
    LogState& state = logState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (level_ < state.level || level_ == OF_LOG_SILENT) return;
    std::string line = ofLogFormat(level_, stream_.str());
    if (state.sink) {
        state.sink(level_, line, state.user);
        return;
    }
    FILE* out = level_ <= OF_LOG_NOTICE ? stdout : stderr;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}
