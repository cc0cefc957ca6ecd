#pragma once
// The desktop back end's monitors and its picture-only output window. Internal to
// GlfwWindow.cpp, which owns the output window and hears of monitors coming and going.
#include <GLFW/glfw3.h>

#include <memory>
#include <string>
#include <vector>

#include "ofMonitor.h"

std::vector<ofMonitor> glfwMonitorList();
// The monitor with this number in glfwMonitorList(); nullptr when there is none.
GLFWmonitor* glfwMonitorNumbered(int number);
// The monitor holding the middle of the window (the primary one when none does).
GLFWmonitor* glfwMonitorUnder(GLFWwindow* window);

// A borderless fullscreen window on one monitor, sharing the main window's OpenGL context.
// It never takes focus from the main window; its owner routes its keys.
class GlfwOutputWindow {
  public:
    // nullptr with the reason in *error when it cannot open.
    static std::unique_ptr<GlfwOutputWindow> open(GLFWwindow* main, GLFWmonitor* monitor, const std::string& title,
                                                  std::string* error);
    ~GlfwOutputWindow();
    GlfwOutputWindow(const GlfwOutputWindow&) = delete;
    GlfwOutputWindow& operator=(const GlfwOutputWindow&) = delete;

    GLFWmonitor* monitor() const { return monitor_; }
    GLFWwindow* window() const { return window_; }
    // Makes its context current, frame cleared to black, coordinates in its pixels.
    void begin(int* w, int* h);
    // Shows the frame and gives the context back to the main window.
    void end();

  private:
    GlfwOutputWindow(GLFWwindow* window, GLFWwindow* main, GLFWmonitor* monitor);

    GLFWwindow* window_;
    GLFWwindow* main_;
    GLFWmonitor* monitor_;
};
