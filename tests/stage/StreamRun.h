#pragma once
// A kelvane run whose streams a test receives: started with the arguments given, its log read
// while it runs, and at the end stopped by Ctrl+C and checked for anything the sanitizers said.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "StreamReceiver.h"
#include "WindowTestSupport.h"

class StreamRunTest : public testing::Test {
  protected:
    // SRT waits seconds for a missing peer; sanitizers and a loaded machine slow all of it.
    static constexpr std::chrono::seconds runPatience{60};

    void start(const std::vector<std::string>& arguments, const std::string& display = "",
               const std::vector<std::string>& environment = {}) {
        std::vector<std::string> argv{KELVANE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        app = std::make_unique<testsupport::Process>(argv, display, environment);
        ASSERT_TRUE(app->started());
    }
    std::string log() const { return app ? app->out() + app->err() : std::string(); }
    int lines(const std::string& part) const { return testsupport::linesWith(log(), part); }
    bool logShows(const std::string& part, int times = 1) const {
        return testsupport::waitUntil([&] { return lines(part) >= times; }, runPatience);
    }
    static bool receives(const Receiver& receiver, int frames) {
        return testsupport::waitUntil([&] { return receiver.frames() >= frames; }, runPatience);
    }
    void TearDown() override {
        if (!app) return;
        if (app->running()) app->stop(SIGINT);
        EXPECT_EQ(log().find("runtime error"), std::string::npos) << log();
        EXPECT_EQ(log().find("Sanitizer"), std::string::npos) << log();
    }

    std::unique_ptr<testsupport::Process> app;
};
