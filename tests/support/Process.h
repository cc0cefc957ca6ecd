#pragma once
// A child process for tests: started with its own DISPLAY, its stdout and stderr captured to
// files, waited for with a timeout, and ended by its pid (never by name).
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class Process {
  public:
    // Starts argv[0] (looked up in PATH unless it holds a '/') with the given arguments.
    // `display` (":N") becomes DISPLAY; an empty one removes DISPLAY from the environment.
    // `extraEnv` holds "NAME=value" entries added to (or replacing in) the environment.
    // A command that cannot be run ends at once with status 127. The child gets SIGTERM if
    // the test process dies first, so no server outlives a crashed test.
    Process(const std::vector<std::string>& argv, const std::string& display,
            const std::vector<std::string>& extraEnv = {});
    // A process still running gets SIGTERM, then SIGKILL after two seconds.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();

    // The exit status (the code given to exit, or 128 + the signal number), or nothing when
    // the process is still running at the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Sends the signal and reaps the process; returns its status as wait() does.
    std::optional<int> stop(int signal);

    // Everything the process wrote so far.
    std::string out() const;
    std::string err() const;
    // User plus system CPU time used so far; only while running (before wait() reaps it).
    double cpuSeconds() const;
    // The scheduler state of its main thread: 'R' running or waiting for a CPU, 'S' sleeping,
    // ...; 0 when it is not running. Sampling it shows a busy loop even on a loaded machine.
    char schedulerState() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string dir_;
};

struct CommandResult {
    int status = -1; // -1 when it could not start or did not end in time (it is then killed)
    std::string out;
    std::string err;
};

// Runs a command to its end.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& display,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Polls the condition every 20 ms until it holds or the timeout passes; returns its last value.
template <class Condition> bool waitUntil(Condition condition, std::chrono::milliseconds timeout);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes the bytes as the whole file.
void writeFile(const std::string& path, const std::string& bytes);
// How many lines of the text hold the part (a program's output naming something).
int linesWith(const std::string& text, const std::string& part);

// The display number an X server writes to `fd` (-displayfd) once it accepts connections;
// empty when the server ends or says nothing within the timeout.
std::string readDisplayNumber(int fd, Process& server, int timeoutMs);

} // namespace testsupport

#include <thread>

template <class Condition> bool testsupport::waitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
