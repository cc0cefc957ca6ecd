#pragma once
// Input and window control on a test display through xdotool (no window manager needed:
// window and screen coordinates are equal).
#include <chrono>
#include <optional>
#include <string>

namespace testsupport {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Xdo {
  public:
    explicit Xdo(std::string display) : display_(std::move(display)) {}

    // The first visible window titled exactly `title`, waiting for it to appear; 0 if none.
    unsigned long findWindow(const std::string& title,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::string title(unsigned long window) const;
    // Client area position and size.
    std::optional<WindowGeometry> geometry(unsigned long window) const;
    bool resize(unsigned long window, int width, int height) const;

    // Focuses the window, then presses keys by X keysym names: "x", "shift+x", "Return",
    // "Escape", several separated by spaces.
    bool key(unsigned long window, const std::string& keys) const;
    // Focuses the window, then types the text character by character.
    bool type(unsigned long window, const std::string& text) const;

    bool mouseMove(int x, int y) const;
    // Button 1 left, 2 middle, 3 right.
    bool click(int button = 1) const;
    bool drag(int fromX, int fromY, int toX, int toY, int button = 1) const;

    // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
    bool close(unsigned long window) const;

  private:
    bool run(const std::string& args) const;
    std::string display_;
};

} // namespace testsupport
