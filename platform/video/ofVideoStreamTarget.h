#pragma once
// Where a live stream of the picture goes, as a URL: another machine or a player over UDP or
// SRT, or a virtual camera that other programs open as a webcam; on this computer, without a
// kernel module, a PipeWire camera or raw frames in shared memory.
#include <string>

struct ofVideoStreamTarget {
    enum Kind {
        UDP,          // udp://HOST:PORT: MPEG-TS with H.264
        SRT_CALLER,   // srt://HOST:PORT: the same over SRT, calling a listening receiver
        SRT_LISTENER, // srt://:PORT: the same over SRT, waiting for receivers to call
        V4L2,         // v4l2:/dev/videoN: raw frames to a v4l2loopback device
        PIPEWIRE,     // pipewire: a PipeWire video source named "Kelvane"
        SHARED_MEMORY, // shm:PATH: raw RGB frames through shmsink, its socket at PATH
    };
    Kind kind = UDP;
    std::string url; // as given
    std::string host;
    int port = 0;
    std::string device;
    std::string socketPath; // SHARED_MEMORY
};

// Reads one URL; false with a message saying which forms there are.
bool ofParseVideoStreamTarget(const std::string& url, ofVideoStreamTarget* target, std::string* error);

// Empty when the device is a v4l2loopback device that takes frames; otherwise why not, and
// how to make one.
std::string ofCheckVirtualCamera(const std::string& device);
