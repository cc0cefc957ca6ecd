#pragma once
// A monitor as the desktop places it.
#include <string>

struct ofMonitor {
    int number = 0; // 1 for the first in the desktop's list
    std::string name;
    int width = 0; // its current mode, in pixels
    int height = 0;
    int x = 0; // its top-left corner on the desktop
    int y = 0;
};
