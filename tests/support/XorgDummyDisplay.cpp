#include "XorgDummyDisplay.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace testsupport {
namespace {

// One screen wide enough for both monitors side by side; the dummy driver makes an output
// per monitor.
const char* const kConfiguration = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
  EndSubSection
EndSection
)";

std::string lastLines(const std::string& text, size_t count) {
    size_t at = text.size();
    for (size_t lines = 0; at > 0 && lines <= count; --at) {
        if (text[at - 1] == '\n') ++lines;
    }
    return text.substr(at);
}

} // namespace

XorgDummyDisplay::XorgDummyDisplay() {
    char pattern[] = "/tmp/kelvane-xorg-XXXXXX";
    if (!mkdtemp(pattern)) {
        failure_ = "no folder for the configuration";
        return;
    }
    folder_ = pattern;
    std::ofstream(folder_ + "/xorg.conf") << kConfiguration;
    for (int attempt = 0; attempt < 3 && !ok(); ++attempt) start();
}

XorgDummyDisplay::~XorgDummyDisplay() {
    server_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

void XorgDummyDisplay::start() {
    server_.reset();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fcntl(fds[1], F_SETFD, 0); // only the write end goes to the server
    server_ = std::make_unique<Process>(
        // -noreset: the server would otherwise reinitialise whenever its last client leaves.
        std::vector<std::string>{"Xorg", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp",
                                 "-config", folder_ + "/xorg.conf", "-logfile", folder_ + "/xorg.log"},
        "");
    close(fds[1]);
    const std::string number = server_->started() ? readDisplayNumber(fds[0], *server_, 20000) : "";
    close(fds[0]);
    if (number.empty()) {
        failure_ = "Xorg did not start: " + server_->err() + lastLines(readFile(folder_ + "/xorg.log"), 8);
        return;
    }
    name_ = ":" + number;
    // The second output has no mode of its size until it is given one.
    xrandr({"--addmode", "DUMMY1", "1920x1080"});
    if (!xrandr({"--output", "DUMMY0", "--mode", "1280x1024", "--pos", "0x0", "--output", "DUMMY1", "--mode",
                 "1920x1080", "--right-of", "DUMMY0"})) {
        failure_ = "xrandr could not arrange the two monitors";
        name_.clear();
    }
}

// A plain query after each change makes the server poll its outputs; until then programs
// that read the current configuration (GLFW does) still see the old one.
bool XorgDummyDisplay::xrandr(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xrandr"};
    argv.insert(argv.end(), args.begin(), args.end());
    const bool changed = runCommand(argv, name_).status == 0;
    return runCommand({"xrandr"}, name_).status == 0 && changed;
}

bool XorgDummyDisplay::unplugSecond() const { return xrandr({"--output", "DUMMY1", "--off"}); }

bool XorgDummyDisplay::plugSecond() const {
    return xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0"});
}

} // namespace testsupport
