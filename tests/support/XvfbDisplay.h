#pragma once
// A private X server for window tests: Xvfb on a display number no one else uses.
#include <memory>
#include <string>

#include "Process.h"

namespace testsupport {

class XvfbDisplay {
  public:
    // Starts `Xvfb :N -screen 0 WxHx24 -nolisten tcp -noreset` on a free N (the server picks it with
    // -displayfd, so parallel tests never collide) and waits up to ten seconds for it to answer
    // a client; tries up to three servers.
    explicit XvfbDisplay(int width = 1280, int height = 1024);
    // Stops the server by its pid.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // True once the server answers; name() is then its DISPLAY value, e.g. ":7".
    bool ok() const { return !name_.empty(); }
    // Ends the server now, as a crash or a closed session would; its clients lose it.
    void stop();
    const std::string& name() const { return name_; }

  private:
    void start(int width, int height);

    std::unique_ptr<Process> server_;
    std::string name_;
};

} // namespace testsupport
