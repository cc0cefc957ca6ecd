/*
 * A message is written when its ofLog object is destroyed: the destructor drops it if it is below
 * the level, otherwise escapes it, puts the level name in front and hands the line to the watcher,
 * then to the sink or a standard stream. The level and both callbacks live in one shared state
 * behind a mutex that is held for the whole write, so lines from different threads do not mix.
 */
#include "ofLog.h"

#include <algorithm>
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
    ofLogSink watcher = nullptr;
    void* watcherUser = nullptr;
};

LogState& logState() {
    // Built on first use, so a message logged while other static objects are being constructed
    // finds it ready; the language guarantees one construction even when threads race.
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

// The length of the UTF-8 sequence at text[at], or 0 when it is none (cut short, overlong,
// a surrogate, past U+10FFFF); *codePoint is what it encodes.
size_t utf8Sequence(const std::string& text, size_t at, unsigned* codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    size_t length = 0;
    unsigned value = 0, least = 0;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start an overlong one, and
    // leads above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07, least = 0x10000;
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The bytes E0 80 AF decode to 0x2F, which is below the 0x800 a three-byte form must reach, so
    // they are refused as overlong.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

} // namespace

std::string ofLogEscape(const std::string& message, size_t maxBytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(message.size(), maxBytes) + 16);
    size_t at = 0;
    while (at < message.size()) {
        const auto c = static_cast<unsigned char>(message[at]);
        std::string piece;
        size_t used = 1;
        unsigned codePoint = 0;
        if (c == '\n') piece = "\\n";
        else if (c == '\r') piece = "\\r";
        else if (c == '\t') piece = "\\t";
        else if (c < 0x20 || c == 0x7F) piece = std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else if (c < 0x80) piece.assign(1, static_cast<char>(c));
        else if ((used = utf8Sequence(message, at, &codePoint)) == 0) {
            // The failed call left this at 0, which would keep the loop in place; 1 skips just the
            // bad byte, so a valid character right after it still shows.
            used = 1;
            piece = std::string("\\x") + hex[c >> 4] + hex[c & 15];
        } else if (codePoint <= 0x9F) {
            piece = std::string("\\u00") + hex[codePoint >> 4] + hex[codePoint & 15];
        } else {
            piece = message.substr(at, used);
        }
        // A piece goes in whole or not at all, so no escape is split. The limit counts escaped
        // bytes, the note counts the source bytes left and comes on top: with a limit of 4, "abc"
        // and two newlines become "abc... (2 bytes more)".
        if (out.size() + piece.size() > maxBytes) {
            out += "... (" + std::to_string(message.size() - at) + " bytes more)";
            break;
        }
        out += piece;
        at += used;
    }
    return out;
}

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

void ofSetLogWatcher(ofLogSink watcher, void* user) {
    std::lock_guard<std::mutex> lock(logState().mutex);
    logState().watcher = watcher;
    logState().watcherUser = user;
}

std::string ofLogFormat(ofLogLevel level, const std::string& message) {
    return std::string("[") + levelName(level) + "] " + message;
}

ofLog::~ofLog() {
    LogState& state = logState();
    // Still held while the callbacks run, and one thread cannot take a std::mutex twice, so a sink
    // must not log or call the setters either.
    std::lock_guard<std::mutex> lock(state.mutex);
    // Silent is the highest level: set as the threshold it drops all the others, and the second
    // test drops a message created at that level itself.
    if (level_ < state.level || level_ == OF_LOG_SILENT) return;
    // Messages quote text from outside (addresses, file contents, a library's errors).
    std::string line = ofLogFormat(level_, ofLogEscape(stream_.str()));
    if (state.watcher && level_ >= OF_LOG_WARNING) state.watcher(level_, line, state.watcherUser);
    if (state.sink) {
        state.sink(level_, line, state.user);
        return;
    }
    FILE* out = level_ <= OF_LOG_NOTICE ? stdout : stderr;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}
