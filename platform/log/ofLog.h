#pragma once
// One path for every run-time message: a stream that writes its line when it ends.
#include <sstream>
#include <string>

enum ofLogLevel { OF_LOG_VERBOSE, OF_LOG_NOTICE, OF_LOG_WARNING, OF_LOG_ERROR, OF_LOG_FATAL_ERROR, OF_LOG_SILENT };

// Messages below this level are dropped (tests raise it to keep their output quiet).
void ofSetLogLevel(ofLogLevel level);
ofLogLevel ofGetLogLevel();

// Where finished lines go; the default writes notices to stdout, the rest to stderr.
// Tests install a sink to read what was logged. Pass nullptr to restore the default.
using ofLogSink = void (*)(ofLogLevel level, const std::string& line, void* user);
void ofSetLogSink(ofLogSink sink, void* user);

// Also hears every finished line at warning level or above, besides the sink or the default
// output, on the thread that logged it (under the log's lock: it must be quick and must not
// log). One at a time; nullptr removes it.
void ofSetLogWatcher(ofLogSink watcher, void* user);

// "[notice] text", "[error] text": the level name in brackets in front.
std::string ofLogFormat(ofLogLevel level, const std::string& message);

// The longest message written; the rest is cut with a note of how much.
constexpr size_t ofLogMaxMessage = 1024;

// A message as it is written: control characters (C0, DEL, C1) and bytes that are no UTF-8
// shown as escapes (\n, \x1b, \u009b), so text from outside can neither forge a line nor
// steer the terminal; cut at `maxBytes` on a character's edge.
std::string ofLogEscape(const std::string& message, size_t maxBytes = ofLogMaxMessage);

class ofLog {
  public:
    explicit ofLog(ofLogLevel level = OF_LOG_NOTICE) : level_(level) {}
    ofLog(const ofLog&) = delete;
    ofLog& operator=(const ofLog&) = delete;
    ~ofLog(); // writes the message

    template <class T> ofLog& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }

  private:
    ofLogLevel level_;
    std::ostringstream stream_;
};

struct ofLogNotice : ofLog {
    ofLogNotice() : ofLog(OF_LOG_NOTICE) {}
};
struct ofLogWarning : ofLog {
    ofLogWarning() : ofLog(OF_LOG_WARNING) {}
};
struct ofLogError : ofLog {
    ofLogError() : ofLog(OF_LOG_ERROR) {}
};
