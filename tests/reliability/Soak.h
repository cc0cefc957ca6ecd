#pragma once
// A long headless run of the instrument with random edits between frames: appends, deletes
// and swaps through the buttons and keys, slider changes including values far outside the
// sliders' ranges, window sizes, settings saved and loaded. Frames are generated, so the run
// goes as fast as the frame steps allow.
#include <cstdint>
#include <functional>
#include <string>

struct SoakOptions {
    long frames = 3000;
    uint32_t seed = 1;
    // Resident memory is first read after this many frames, once every allocation the run
    // needs has happened at least once.
    long warmupFrames = 500;
    // The longest chain the edits build; longer chains cost frame time, not coverage.
    size_t maxChain = 12;
    // Where the run saves and loads its settings file.
    std::string settingsPath;
    // Called every 10,000 frames with the frames done and the resident memory then.
    std::function<void(long frames, long rssKiB)> progress;
};

struct SoakReport {
    long frames = 0;
    long edits = 0;
    long settingsRoundTrips = 0;
    size_t longestChain = 0;
    long rssWarmKiB = 0;  // after the warm-up
    long rssEndKiB = 0;   // after the last frame
    long rssPeakKiB = 0;  // highest reading after the warm-up (read every 100 frames)
    double seconds = 0;
};

// Resident set size of this process, from /proc/self/statm.
long residentKiB();

// Runs the instrument headless for options.frames frames. Needs ofSetupHeadless first.
SoakReport runSoak(const SoakOptions& options);
