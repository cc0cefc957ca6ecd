#pragma once
// A Session set up as a run without a window is, in a data folder of its own (emptied first,
// removed at the end, and the data path's root meanwhile): the instrument the in-process tests
// of live control, modulation and the stage drive, and the OSC fuzzer runs on. Its log lines
// are kept for the test (or dropped), never printed.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "AddressSpace.h"
#include "CapturedLog.h"
#include "Session.h"
#include "ofDataPath.h"

namespace testsupport {

class HeadlessSession {
  public:
    enum class Log { kept, dropped };

    // The folder is UNDER/kelvane-NAME-PID; no session runs until start().
    explicit HeadlessSession(const std::string& name, Log logTo = Log::kept,
                             const std::filesystem::path& under = std::filesystem::temp_directory_path())
        : folder(under / ("kelvane-" + name + "-" + std::to_string(::getpid()))) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(folder);
        ofSetDataPathRoot(folder.string()); // as main does with --data
        if (logTo == Log::kept) ofSetLogSink(&CapturedLog::sink, &log);
        else ofSetLogSink([](ofLogLevel, const std::string&, void*) {}, nullptr);
        ofSetupHeadless(1024, 768);
    }
    ~HeadlessSession() {
        session.reset();
        ofSetLogSink(nullptr, nullptr);
        ofSetDataPathRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // A new session (the one before ended first) with these options, set up; its data folder is
    // the fixture's.
    void start(RunOptions options = {}) {
        session.reset();
        options.dataFolder = folder.string();
        session = std::make_unique<Session>();
        session->configure(options);
        session->setup();
    }

    // One command run now, as OSC or MIDI would run it.
    control::Mistake send(const std::string& address, std::vector<control::ControlArg> args = {},
                          control::ControlArg* answer = nullptr, bool* answered = nullptr) {
        control::ControlArg ignoredAnswer;
        bool ignoredAnswered = false;
        return session->liveControl.run({address, std::move(args), {}}, answer ? answer : &ignoredAnswer,
                                        answered ? answered : &ignoredAnswered);
    }
    // The control's value at the address; NaN when there is none.
    double value(const std::string& address) const {
        double v = std::nan("");
        bool isInteger = false;
        control::readValue(control::findControl(*session, address), &v, &isInteger);
        return v;
    }

    std::filesystem::path folder;
    CapturedLog log;
    std::unique_ptr<Session> session;
};

} // namespace testsupport
