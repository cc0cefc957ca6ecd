/*
 * Turns a stream URL into a target and checks whether a virtual camera can take frames. Parsing
 * looks at the text alone: the scheme picks the kind, the rest fills in host and port, device or
 * socket path, and nothing is opened. ofCheckVirtualCamera does touch the system;
 * ofOpenVideoStreamWriter runs it for V4L2 targets before it makes a writer and hands its text on
 * as the error.
 */
#include "ofVideoStreamTarget.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ofNetAddress.h"
#include "ofNumberText.h"

namespace {

const char* const kForms =
    "expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH";

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// "HOST:PORT" or ":PORT"; an IPv6 host goes in brackets.
bool parseHostPort(const std::string& text, std::string* host, int* port) {
    ofHostPort parsed;
    // A plain word without a colon, such as "receiver", is refused before the parser sees it;
    // "[::1]" gets through and is left to the parser.
    if (text.empty() || (text.front() != ':' && text.front() != '[' && text.find(':') == std::string::npos) ||
        !ofParseHostPort(text, ofHostRule::OPTIONAL, &parsed))
        return false;
    *host = parsed.host;
    *port = parsed.port;
    return true;
}

// The device number of /dev/videoN, for the modprobe line; -1 for other names.
int videoNumber(const std::string& device) {
    const char* prefix = "/dev/video";
    if (!startsWith(device, prefix)) return -1;
    const std::string digits = device.substr(std::strlen(prefix));
    int number = -1;
    // "/dev/video10" gives 10; "/dev/video1234" has four digits and gives -1, so the modprobe line
    // leaves out video_nr.
    if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos ||
        !ofParseNumber(digits, &number))
        return -1;
    return number;
}

std::string howToMake(const std::string& device) {
    const int number = videoNumber(device);
    return std::string("; a virtual camera is made with: sudo modprobe v4l2loopback devices=1") +
           (number >= 0 ? " video_nr=" + std::to_string(number) : std::string()) +
           " card_label=Kelvane exclusive_caps=1";
}

} // namespace

bool ofParseVideoStreamTarget(const std::string& url, ofVideoStreamTarget* target, std::string* error) {
    // Filled apart from *target, which keeps its old value when the URL is refused.
    ofVideoStreamTarget parsed;
    parsed.url = url;
    bool ok = false;
    if (startsWith(url, "udp://")) {
        parsed.kind = ofVideoStreamTarget::UDP;
        ok = parseHostPort(url.substr(6), &parsed.host, &parsed.port) && !parsed.host.empty();
    } else if (startsWith(url, "srt://")) {
        ok = parseHostPort(url.substr(6), &parsed.host, &parsed.port);
        parsed.kind = parsed.host.empty() ? ofVideoStreamTarget::SRT_LISTENER : ofVideoStreamTarget::SRT_CALLER;
    } else if (startsWith(url, "v4l2:")) {
        parsed.kind = ofVideoStreamTarget::V4L2;
        parsed.device = url.substr(5);
        ok = startsWith(parsed.device, "/dev/") && parsed.device.size() > 5;
    } else if (url == "pipewire") {
        parsed.kind = ofVideoStreamTarget::PIPEWIRE;
        ok = true;
    } else if (startsWith(url, "shm:")) {
        parsed.kind = ofVideoStreamTarget::SHARED_MEMORY;
        parsed.socketPath = url.substr(4);
        ok = !parsed.socketPath.empty();
    }
    if (!ok) {
        *error = "--stream \"" + url + "\": " + kForms;
        return false;
    }
    *target = parsed;
    return true;
}

std::string ofCheckVirtualCamera(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return std::string(std::strerror(errno)) + howToMake(device);
    // Ordinary files and directories stop here, before anything is opened.
    if (!S_ISCHR(info.st_mode)) return "not a video device" + howToMake(device);
    const int fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // The device exists but does not open, so this answer carries no modprobe line.
    if (fd < 0) return std::string("cannot open it: ") + std::strerror(errno);
    v4l2_capability caps{};
    const bool queried = ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    close(fd);
    if (!queried) return "not a video device" + howToMake(device);
    // With V4L2_CAP_DEVICE_CAPS set, capabilities covers the whole physical device and device_caps
    // just this node, which is the one frames would go to.
    const unsigned capabilities = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    // 13 is the length of "v4l2 loopback", so whatever the driver name has after it is ignored.
    const bool loopback = std::strncmp(reinterpret_cast<const char*>(caps.driver), "v4l2 loopback", 13) == 0;
    if (!loopback || !(capabilities & V4L2_CAP_VIDEO_OUTPUT)) {
        return std::string("not a v4l2loopback output (it is ") + reinterpret_cast<const char*>(caps.card) + ")" +
               howToMake(device);
    }
    return {};
}
