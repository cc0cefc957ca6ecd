#pragma once
// One control of the open source's own settings (colour balance, camera controls).
#include <string>

struct ofVideoControl {
    std::string name;
    int min = 0;
    int max = 0;
    int value = 0;
};
