/*
 * Runs each input action or query as one xdotool process on the stored display and takes exit
 * status 0 as success; queries also parse what it prints. Arguments are passed as separate list
 * items, so a title or typed text with spaces stays whole, while key lists are split into words
 * first. Closing a window goes another way, over a short-lived Xlib connection of its own.
 */
#include "Xdo.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include <X11/Xlib.h>

#include "Process.h"

namespace testsupport {
namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

CommandResult xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return runCommand(args, display);
}

// xdotool matches names as regular expressions, so special characters are escaped and both ends
// anchored: "a.b" becomes "^a\.b$", which finds neither "axb" nor "a.bc".
std::string anchoredPattern(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// Finds the line NAME=value: for "WIDTH", "WIDTH=640" gives 640. Comparing the "=" too keeps "X"
// from matching a longer name. An absent name gives -1.
int shellValue(const std::string& shellOutput, const std::string& name) {
    std::istringstream in(shellOutput);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, name.size() + 1, name + "=") == 0) return std::atoi(line.c_str() + name.size() + 1);
    }
    return -1;
}

} // namespace

bool Xdo::run(const std::string& args) const { return xdotool(display_, words(args)).status == 0; }

unsigned long Xdo::findWindow(const std::string& title, std::chrono::milliseconds timeout) const {
    unsigned long found = 0;
    waitUntil(
        [&] {
            const CommandResult result =
                xdotool(display_, {"search", "--onlyvisible", "--name", anchoredPattern(title)});
            // The ids come one per line and strtoul stops at the first newline, so the first match
            // wins. A failed search leaves 0, which makes waitUntil go on until the timeout.
            found = result.status == 0 ? std::strtoul(result.out.c_str(), nullptr, 10) : 0;
            return found != 0;
        },
        timeout);
    return found;
}

std::string Xdo::title(unsigned long window) const {
    CommandResult result = xdotool(display_, {"getwindowname", std::to_string(window)});
    while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out;
}

std::optional<WindowGeometry> Xdo::geometry(unsigned long window) const {
    const CommandResult result = xdotool(display_, {"getwindowgeometry", "--shell", std::to_string(window)});
    if (result.status != 0) return std::nullopt;
    WindowGeometry g;
    g.x = shellValue(result.out, "X");
    g.y = shellValue(result.out, "Y");
    g.width = shellValue(result.out, "WIDTH");
    g.height = shellValue(result.out, "HEIGHT");
    // A window past the left or top edge has a negative x or y, so only the size can show that a
    // value was missing.
    if (g.width < 0 || g.height < 0) return std::nullopt;
    return g;
}

bool Xdo::resize(unsigned long window, int width, int height) const {
    return xdotool(display_, {"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)})
               .status == 0;
}

bool Xdo::key(unsigned long window, const std::string& keys) const {
    // Focus and keys share one xdotool run, and --sync waits for the focus to arrive; otherwise
    // the first keys could go to another window.
    std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(window), "key", "--delay", "30"};
    for (const auto& k : words(keys)) args.push_back(k);
    return xdotool(display_, args).status == 0;
}

bool Xdo::type(unsigned long window, const std::string& text) const {
    return xdotool(display_, {"windowfocus", "--sync", std::to_string(window), "type", "--delay", "30", text})
               .status == 0;
}

bool Xdo::mouseMove(int x, int y) const {
    return xdotool(display_, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status == 0;
}

bool Xdo::click(int button) const { return xdotool(display_, {"click", std::to_string(button)}).status == 0; }

bool Xdo::drag(int fromX, int fromY, int toX, int toY, int button) const {
    const std::string b = std::to_string(button);
    // The pauses hold the button down before and after the move, so the program has time to handle
    // press, motion and release as separate steps.
    return xdotool(display_, {"mousemove", "--sync", std::to_string(fromX), std::to_string(fromY), "mousedown", b,
                              "sleep", "0.1", "mousemove", "--sync", std::to_string(toX), std::to_string(toY),
                              "sleep", "0.1", "mouseup", b})
               .status == 0;
}

bool Xdo::close(unsigned long window) const {
    Display* x = XOpenDisplay(display_.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window. True means
    // only that it was sent, not that the window has closed.
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(x); // flushes the request
    return sent;
}

} // namespace testsupport
