/*
 * Runs child processes and reads back what they did. The constructor makes a temporary folder,
 * prepares arguments and environment, then forks; the child sends its output to two files there.
 * Waiting polls waitpid and stores the decoded status once, and the other methods consult that
 * stored status to know whether the pid still belongs to the child. runCommand builds on this for
 * one-shot commands, and a few file and text helpers serve the tests.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

std::string makeTempDir() {
    std::string pattern = "/tmp/kelvane-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern itself becomes the path. An empty
    // result tells the constructor not to start anything.
    if (!mkdtemp(pattern.data())) return "";
    return pattern;
}

// Compares up to and including the '=', so a longer name with the same beginning does not match:
// "PATH=/bin" matches an entry "PATH=/usr/bin" but not "PATHEXT=x".
bool sameName(const std::string& entry, const std::string& assignment) {
    const size_t eq = assignment.find('=');
    const std::string name = assignment.substr(0, eq == std::string::npos ? assignment.size() : eq);
    return entry.compare(0, name.size() + 1, name + "=") == 0;
}

std::vector<std::string> childEnvironment(const std::string& display, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> additions = extraEnv;
    if (!display.empty()) additions.push_back("DISPLAY=" + display);
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The inherited DISPLAY is dropped in every case; only a non-empty display puts one back,
        // through the additions.
        bool replaced = sameName(text, "DISPLAY");
        for (const auto& addition : additions) replaced = replaced || sameName(text, addition);
        if (!replaced) env.push_back(text);
    }
    env.insert(env.end(), additions.begin(), additions.end());
    return env;
}

// The result points into the given strings, which must stay alive and unchanged until exec. The
// closing null marks the end of the list for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // Follows the shell's convention: SIGKILL is 9 and gives 137, SIGTERM is 15 and gives 143.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Runs in the forked child: only calls that are safe between fork and exec.
[[noreturn]] void execChild(pid_t parent, const char* outPath, const char* errPath, char** argv, char** envp) {
    // A test that dies (an abort, a timeout's SIGKILL) must not leave its X server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after the prctl call. If it died earlier,
    // the child already has another parent and leaves here. _exit keeps it from running the test
    // process's exit handlers.
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvpe(argv[0], argv, envp);
    // Reached only when exec fails; 127 is also what shells report for a command not found.
    _exit(127);
}

} // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Process::Process(const std::vector<std::string>& argv, const std::string& display,
                 const std::vector<std::string>& extraEnv)
    : dir_(makeTempDir()) {
    if (argv.empty() || dir_.empty()) return;
    const std::string outPath = dir_ + "/stdout";
    const std::string errPath = dir_ + "/stderr";
    // Everything the child needs is built before the fork, so that it does not have to allocate
    // memory between fork and exec.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = childEnvironment(display, extraEnv);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) execChild(parent, outPath.c_str(), errPath.c_str(), argp.data(), envp.data());
    // When fork fails pid_ stays -1, and started() reports false.
    if (pid > 0) pid_ = pid;
}

Process::~Process() {
    if (running()) {
        kill(pid_, SIGTERM);
        // Both calls also reap the child, so it does not remain as a zombie.
        if (!wait(std::chrono::seconds(2))) stop(SIGKILL);
    }
    if (!dir_.empty()) {
        // rmdir removes only an empty folder, so the files go first.
        std::remove((dir_ + "/stdout").c_str());
        std::remove((dir_ + "/stderr").c_str());
        rmdir(dir_.c_str());
    }
}

bool Process::running() { return started() && !wait(std::chrono::milliseconds(0)); }

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so the stored status answers later calls.
    if (status_ || !started()) return status_;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = decodeStatus(raw);
            return status_;
        }
        // The deadline is tested after waitpid, so a timeout of zero still makes one check;
        // running() relies on that.
        if (done < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<int> Process::stop(int signal) {
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (status_ || !started()) return status_;
    kill(pid_, signal);
    return wait(std::chrono::seconds(5));
}

std::string Process::out() const { return readFile(dir_ + "/stdout"); }

std::string Process::err() const { return readFile(dir_ + "/stderr"); }

double Process::cpuSeconds() const {
    if (!started() || status_) return 0.0;
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last one.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    // After the command name: state (field 3) ... utime (field 14), stime (field 15).
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    double ticks = 0.0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) ticks += std::strtod(field.c_str(), nullptr);
    }
    // At 100 ticks per second, 150 user and 50 system ticks give 2.0 seconds.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

char Process::schedulerState() const {
    if (!started() || status_) return 0;
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    const size_t close = stat.rfind(')');
    // A space follows the parenthesis, then the state letter: in "(cat) S 1" it is two characters
    // on.
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& display,
                         std::chrono::milliseconds timeout) {
    Process process(argv, display);
    CommandResult result;
    if (!process.started()) return result;
    const std::optional<int> status = process.wait(timeout);
    // The status is left at -1 after a timeout rather than the 137 of the kill. Stopping before
    // the files are read makes their contents final.
    if (!status) process.stop(SIGKILL);
    result.status = status.value_or(-1);
    result.out = process.out();
    result.err = process.err();
    return result;
}

std::string readDisplayNumber(int fd, Process& server, int timeoutMs) {
    std::string text;
    // Each pass counts as 50 ms even if poll returns sooner, and a server that has ended stops the
    // loop early.
    for (int waited = 0; waited < timeoutMs && server.running(); waited += 50) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        // The number may arrive in pieces, so it is complete only at the newline: "9" and then
        // "9\n" give "99".
        text.append(buffer, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
    }
    return "";
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

int linesWith(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    int count = 0;
    // A line counts once however often it holds the part.
    for (std::string line; std::getline(in, line);) count += line.find(part) != std::string::npos;
    return count;
}

} // namespace testsupport
