#pragma once
// What a grabber reads from: one GStreamer pipeline description per kind of source.
#include <string>

struct ofVideoSource {
    enum Kind {
        CAMERA,         // capture device `device`
        TEST_PICTURE,   // a moving test picture, live
        FILE,           // a video file or URI, decoded
        RAW_FRAMES,     // whole width x height x 3 RGB frames back to back (".rgb")
        IMAGE_SEQUENCE, // numbered images, a printf pattern such as "frames/%05d.png"
        NONE,           // no pipeline: the application brings its own frames
    };
    Kind kind = CAMERA;
    int device = 0;
    std::string location; // path, URI or pattern

    static ofVideoSource camera(int device) { return {CAMERA, device, {}}; }
    static ofVideoSource testPicture() { return {TEST_PICTURE, 0, {}}; }
    static ofVideoSource none() { return {NONE, 0, {}}; }
    // Chooses FILE, RAW_FRAMES or IMAGE_SEQUENCE from the location's form.
    static ofVideoSource fromLocation(const std::string& location);
    // True for a printf-style frame number in the location: "%d" or "%05d".
    static bool hasFramePattern(const std::string& location);
    // Whether a FILE location is a URI: it has a scheme and names no existing file (a file
    // called "take:2.webm" is a file).
    static bool namesUri(const std::string& location);
    // The file name of frame `index` of such a pattern.
    static std::string formatFrameName(const std::string& pattern, int index);

    std::string describe() const; // for log lines: "camera 0", "file clip.webm", ...
};

// How a source of another aspect ratio reaches the size asked for: stretched to it, fitted
// inside with black bars, or cropped to its centre.
enum ofVideoAspect { OF_VIDEO_ASPECT_STRETCH, OF_VIDEO_ASPECT_FIT, OF_VIDEO_ASPECT_CROP };
