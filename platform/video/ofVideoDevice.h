#pragma once
// A capture device as the device list names it; ids are list positions.
#include <string>

struct ofVideoDevice {
    int id = 0;
    std::string deviceName;
    std::string hardwareName;
    bool bAvailable = true;
};
