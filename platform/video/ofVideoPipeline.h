#pragma once
// One GStreamer pipeline per source, ending in
// videoconvert ! videoscale ! videobalance ! capsfilter (RGB, w x h) ! appsink.
#include <gst/gst.h>

#include <string>

#include "ofVideoSource.h"

struct ofVideoPipelineRequest {
    ofVideoSource source;
    int width = 0;
    int height = 0;
    int fps = 60;            // rate asked of a camera; rate of raw frames and image sequences
    bool everyFrame = false; // nothing dropped, no clock: the consumer sets the pace
    int firstIndex = 0;      // of an image sequence
    ofVideoAspect aspect = OF_VIDEO_ASPECT_STRETCH;
};

// The gst-launch description; a camera's own element is linked in front of "head".
std::string ofVideoPipelineDescription(const ofVideoPipelineRequest& request);

// Builds the pipeline (not started). `camera` (consumed) is the device element for a camera
// source. On failure returns nullptr with the reason in *error.
GstElement* ofVideoPipelineBuild(const ofVideoPipelineRequest& request, GstElement* camera,
                                 std::string* error);

// The first index 0..limit at which an image sequence's pattern names an existing file, or -1.
int ofFindFirstSequenceIndex(const std::string& pattern, int limit);

// Whether the pipeline's source ends (and is looped at its end when frames may be dropped).
bool ofVideoSourceHasEnd(ofVideoSource::Kind kind);
