#pragma once
// What GStreamer reads from a media file: its duration, picture size, rate and the number of
// frames it decodes to; and making such files.
#include <string>
#include <vector>

namespace testsupport {

struct MediaProbe {
    std::string error;      // empty when the file was read to its end
    double seconds = 0;     // the duration the container reports (GstDiscoverer)
    int width = 0;
    int height = 0;
    int frames = 0;         // pictures decoded from start to end
    double firstSeconds = -1; // timestamp of the first and the last decoded picture
    double lastSeconds = -1;
    std::vector<double> frameSeconds; // every decoded picture's timestamp, in order
    std::string videoCaps;  // e.g. "video/x-h264, ..., profile=(string)high"
    // The last decoded picture, 8-bit RGB rows packed, top to bottom.
    int lastWidth = 0;
    int lastHeight = 0;
    std::vector<unsigned char> lastPicture;
    // The first sound stream: its caps (e.g. "audio/mpeg, mpegversion=(int)4, ..."), empty
    // when there is none; its channels, and its samples decoded mono at 48 kHz.
    std::string soundCaps;
    int soundChannels = 0;
    std::vector<float> sound;
    double soundSeconds() const { return static_cast<double>(sound.size()) / 48000; }
};

// Discovers the file and decodes it to the end (bounded by a timeout).
MediaProbe probeMedia(const std::string& path);

// Runs a gst-launch description to its end, to make test media; false on an error, or when it
// has not ended within a minute.
bool runPipeline(const std::string& description);

} // namespace testsupport
