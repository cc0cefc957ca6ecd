#include "XvfbDisplay.h"

#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The number alone is not proof: make sure a client can connect and sees our screen.
bool answers(const std::string& display, int width, int height) {
    const CommandResult result = runCommand({"xdotool", "getdisplaygeometry"}, display, std::chrono::seconds(5));
    return result.status == 0 && result.out == std::to_string(width) + " " + std::to_string(height) + "\n";
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
    for (int attempt = 0; attempt < 3 && !ok(); ++attempt) start(width, height);
}

void XvfbDisplay::start(int width, int height) {
    server_.reset();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Only the write end goes to the server.
    fcntl(fds[1], F_SETFD, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = std::make_unique<Process>(
        // -noreset: the server would otherwise reinitialise whenever its last client leaves,
        // which is between every two tests.
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                                 "tcp", "-noreset"},
        "");
    close(fds[1]);
    const std::string number = server_->started() ? readDisplayNumber(fds[0], *server_, 10000) : "";
    close(fds[0]);
    if (!number.empty() && answers(":" + number, width, height)) name_ = ":" + number;
}

void XvfbDisplay::stop() {
    if (server_ && server_->running()) server_->stop(SIGKILL);
}

XvfbDisplay::~XvfbDisplay() = default; // the Process ends the server by its pid

} // namespace testsupport
