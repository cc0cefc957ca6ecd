#pragma once
// A private X server with two monitors, for tests of a second (projector) window: Xorg with
// the dummy video driver and two RandR outputs, DUMMY0 (1280 x 1024 at 0,0) and DUMMY1
// (1920 x 1080 at 1280,0). Mesa draws OpenGL in software, as under Xvfb. Needs root and the
// xserver-xorg-core, xserver-xorg-video-dummy and x11-xserver-utils packages.
#include <memory>
#include <string>

#include "Process.h"

namespace testsupport {

class XorgDummyDisplay {
  public:
    static constexpr int firstWidth = 1280;
    static constexpr int firstHeight = 1024;
    static constexpr int secondWidth = 1920;
    static constexpr int secondHeight = 1080;

    // Writes the configuration into a folder of its own, starts Xorg on a display number it
    // picks itself (-displayfd) and arranges the two monitors; tries up to three servers.
    XorgDummyDisplay();
    // Stops the server by its pid and removes the folder.
    ~XorgDummyDisplay();
    XorgDummyDisplay(const XorgDummyDisplay&) = delete;
    XorgDummyDisplay& operator=(const XorgDummyDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    // Why it did not start: the end of the server's log.
    const std::string& failure() const { return failure_; }

    // Switches the second monitor off and on again, as pulling and plugging a projector's
    // cable does; programs hear of it through RandR events.
    bool unplugSecond() const;
    bool plugSecond() const;

  private:
    void start();
    bool xrandr(const std::vector<std::string>& args) const;

    std::string folder_;
    std::unique_ptr<Process> server_;
    std::string name_;
    std::string failure_;
};

} // namespace testsupport
