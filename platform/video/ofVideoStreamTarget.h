#pragma once
// Where a live stream of the picture goes, as a URL: another machine or a player over UDP or
// SRT, or a virtual camera that other programs open as a webcam.
#include <string>

struct ofVideoStreamTarget {
    enum Kind {
        UDP,          // udp://HOST:PORT: MPEG-TS with H.264
        SRT_CALLER,   // srt://HOST:PORT: the same over SRT, calling a listening receiver
        SRT_LISTENER, // srt://:PORT: the same over SRT, waiting for receivers to call
        V4L2,         // v4l2:/dev/videoN: raw frames to a v4l2loopback device
    };
    Kind kind = UDP;
    std::string url; // as given
    std::string host;
    int port = 0;
    std::string device;
};

// Reads one URL; false with a message saying which forms there are.
bool ofParseVideoStreamTarget(const std::string& url, ofVideoStreamTarget* target, std::string* error);

// Empty when the device is a v4l2loopback device that takes frames; otherwise why not, and
// how to make one.
std::string ofCheckVirtualCamera(const std::string& device);
