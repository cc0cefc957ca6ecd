/*
 * Lists the monitors GLFW reports and drives a second, picture-only window on one of them. A
 * monitor's number is its position in GLFW's current array plus one, so a number from the list
 * finds the same monitor only while none has come or gone since. The output window shares OpenGL
 * objects with the main window, which must outlive it because its context is made current again
 * after opening, after each frame and on destruction. Between begin() and end() the output context
 * is current, so drawing meant for the main window must stay outside that pair.
 */
#include "GlfwOutput.h"

#include <GL/gl.h>

#include <cerrno>

std::vector<ofMonitor> glfwMonitorList() {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    std::vector<ofMonitor> list;
    for (int i = 0; i < count; ++i) {
        ofMonitor monitor;
        monitor.number = i + 1;
        const char* name = glfwGetMonitorName(monitors[i]);
        monitor.name = name ? name : "unnamed";
        // Without a video mode the size keeps the defaults of ofMonitor; the monitor is still
        // listed, so the numbering has no gaps.
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
            monitor.width = mode->width;
            monitor.height = mode->height;
        }
        glfwGetMonitorPos(monitors[i], &monitor.x, &monitor.y);
        list.push_back(monitor);
    }
    return list;
}

GLFWmonitor* glfwMonitorNumbered(int number) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    // The range check also covers a count of 0, when GLFW returns a null array.
    return number >= 1 && number <= count ? monitors[number - 1] : nullptr;
}

GLFWmonitor* glfwMonitorUnder(GLFWwindow* window) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    // A window at x 1800, 400 wide, has its middle at 2000: with 1920-wide monitors at 0 and 1920
    // the second is chosen. The far edges are exclusive, so x 1920 belongs to the second alone.
    const int middleX = x + w / 2, middleY = y + h / 2;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        if (mode && middleX >= mx && middleX < mx + mode->width && middleY >= my && middleY < my + mode->height) {
            return monitors[i];
        }
    }
    return glfwGetPrimaryMonitor();
}

std::unique_ptr<GlfwOutputWindow> GlfwOutputWindow::open(GLFWwindow* main, GLFWmonitor* monitor,
                                                         const std::string& title, std::string* error) {
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) {
        *error = "the monitor has no video mode";
        return nullptr;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    // Clicking in the main window must neither hide the picture nor move the keys here.
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    // The monitor's own mode, so opening the window never switches the projector's mode.
    glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
    // The program's class like the main window, an instance name of its own, so that
    // window-manager rules can tell the projector's window apart.
    const std::string instance = std::string(program_invocation_short_name) + "-output";
    glfwWindowHintString(GLFW_X11_CLASS_NAME, program_invocation_short_name);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, instance.c_str());
    GLFWwindow* window = glfwCreateWindow(mode->width, mode->height, title.c_str(), monitor, main);
    // Hints stay set in GLFW until reset, so the next window would otherwise open undecorated and
    // unfocused.
    glfwDefaultWindowHints();
    glfwMakeContextCurrent(main);
    if (!window) {
        const char* description = nullptr;
        glfwGetError(&description);
        *error = description ? description : "unknown reason";
        return nullptr;
    }
    return std::unique_ptr<GlfwOutputWindow>(new GlfwOutputWindow(window, main, monitor));
}

GlfwOutputWindow::GlfwOutputWindow(GLFWwindow* window, GLFWwindow* main, GLFWmonitor* monitor)
    : window_(window), main_(main), monitor_(monitor) {
    // The swap interval belongs to the current context, so this window's must be current while it
    // is set.
    glfwMakeContextCurrent(window_);
    // Two swaps that each wait for a refresh would halve the frame rate on some drivers; the
    // main window paces the loop.
    glfwSwapInterval(0);
    glfwMakeContextCurrent(main_);
}

GlfwOutputWindow::~GlfwOutputWindow() {
    glfwDestroyWindow(window_);
    glfwMakeContextCurrent(main_);
}

void GlfwOutputWindow::begin(int* w, int* h) {
    glfwMakeContextCurrent(window_);
    int fbw = 0, fbh = 0;
    glfwGetWindowSize(window_, w, h);
    glfwGetFramebufferSize(window_, &fbw, &fbh);
    // The viewport counts framebuffer pixels while the projection below uses the window's size;
    // the two differ on scaled displays.
    glViewport(0, 0, fbw, fbh);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The origin is at the top left with y growing downwards. A zero width or height would be an
    // OpenGL error, so the identity stays.
    if (*w > 0 && *h > 0) glOrtho(0.0, *w, *h, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void GlfwOutputWindow::end() {
    glfwSwapBuffers(window_);
    glfwMakeContextCurrent(main_);
}
