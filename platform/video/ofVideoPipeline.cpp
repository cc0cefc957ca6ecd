#include "ofVideoPipeline.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "ofGstSupport.h"
#include "ofVideoGuards.h"

namespace {

std::string lowerExtension(const std::string& location) {
    const size_t dot = location.find_last_of('.');
    if (dot == std::string::npos || location.find('/', dot) != std::string::npos) return {};
    std::string extension = location.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string sequenceHead(const ofVideoPipelineRequest& request) {
    const std::string extension = lowerExtension(request.source.location);
    const std::string rate = ",framerate=" + std::to_string(request.fps) + "/1";
    // multifilesrc cannot seek: it loops by itself.
    const std::string source = "multifilesrc name=src start-index=" + std::to_string(request.firstIndex) +
                               (request.everyFrame ? "" : " loop=true");
    // Known image types get a frame rate on the caps, so the decoder stamps every image.
    if (extension == "png") return source + " caps=\"image/png" + rate + "\" ! pngdec";
    if (extension == "jpg" || extension == "jpeg") return source + " caps=\"image/jpeg" + rate + "\" ! jpegdec";
    return source + " ! decodebin";
}

// Two balls of different sizes drift in x and y over rings that slowly pulse: curved edges,
// areas large and small, and movement in both directions, so that every input mode has
// something to work on without a camera. A ball is as big as videotestsrc draws it in its
// layer; the big one is drawn small and scaled up, the small one keeps to the middle. The
// layers are not live, so the compositor waits for all three (live, a loaded machine composed
// frames before every layer had arrived); clocksync paces the result at 60 frames a second.
// videotestsrc divides by zero in a zone plate one pixel wide and frees a bad pointer after
// a ball of a pixel or two, so a small picture is drawn at testPictureMinimum and scaled down.
constexpr int testPictureMinimum = 32;

std::string testPictureHead(const ofVideoPipelineRequest& request) {
    const auto size = [](int w, int h) {
        return "video/x-raw,format=BGRA,framerate=60/1,width=" + std::to_string(std::max(w, 1)) +
               ",height=" + std::to_string(std::max(h, 1));
    };
    const int w = std::max(request.width, testPictureMinimum);
    const int h = std::max(request.height, testPictureMinimum);
    return "videotestsrc name=src pattern=zone-plate kx2=12 ky2=12 kt=1 ! " +
           size(w, h) + " ! mix.sink_0 " +
           "videotestsrc pattern=ball foreground-color=0xffff6020 "
           "background-color=0x00000000 ! " + size(w / 2, h / 2) + " ! mix.sink_1 " +
           "videotestsrc pattern=ball foreground-color=0xff20c0ff "
           "background-color=0x00000000 ! " + size(w * 3 / 4, h * 3 / 4) + " ! mix.sink_2 " +
           "compositor name=mix sink_1::width=" + std::to_string(w) + " sink_1::height=" +
           std::to_string(h) + " sink_2::xpos=" + std::to_string(w / 8) + " sink_2::ypos=" +
           std::to_string(h / 8) + " ! video/x-raw,framerate=60/1 ! clocksync";
}

// Other capture sizes are asked of the camera first; a camera without them is scaled.
std::string cameraSizePreference(const ofVideoPipelineRequest& request) {
    if (request.width == 512 && request.height == 384) return {};
    return "video/x-raw,width=" + std::to_string(request.width) + ",height=" + std::to_string(request.height) +
           ",framerate=[1/1," + std::to_string(request.fps) + "/1];";
}

// Square pixels at the end make videoscale keep the picture's shape: with add-borders it fits
// the picture inside and fills the rest black; aspectratiocrop first cuts it to the shape.
std::string scaleDescription(const ofVideoPipelineRequest& request) {
    const std::string size = ",width=" + std::to_string(request.width) + ",height=" + std::to_string(request.height);
    switch (request.aspect) {
    case OF_VIDEO_ASPECT_FIT:
        return " ! videoconvert ! videoscale add-borders=true ! videobalance name=balance"
               " ! capsfilter caps=\"video/x-raw,format=RGB" + size + ",pixel-aspect-ratio=1/1\"";
    case OF_VIDEO_ASPECT_CROP:
        return " ! videoconvert ! aspectratiocrop aspect-ratio=" + std::to_string(request.width) + "/" +
               std::to_string(request.height) + " ! videoscale ! videobalance name=balance"
               " ! capsfilter caps=\"video/x-raw,format=RGB" + size + ",pixel-aspect-ratio=1/1\"";
    case OF_VIDEO_ASPECT_STRETCH: break;
    }
    return " ! videoconvert ! videoscale ! videobalance name=balance ! capsfilter caps=\"video/x-raw,format=RGB" + size +
           "\"";
}

std::string headDescription(const ofVideoPipelineRequest& request) {
    const std::string w = std::to_string(request.width);
    const std::string h = std::to_string(request.height);
    const std::string fps = std::to_string(request.fps);
    switch (request.source.kind) {
    case ofVideoSource::CAMERA:
        // A range, not a demand: the camera picks its best rate up to the one asked for, and
        // one without any rate in that range still opens.
        return "capsfilter name=head caps=\"" + cameraSizePreference(request) + "video/x-raw,framerate=[1/1," +
               fps + "/1];video/x-raw\"";
    case ofVideoSource::TEST_PICTURE:
        return testPictureHead(request);
    case ofVideoSource::FILE: return "uridecodebin name=src";
    case ofVideoSource::RAW_FRAMES:
        // Rows are packed in the file: give the stride, or GStreamer assumes 4-byte padding.
        return "filesrc name=src ! rawvideoparse format=rgb width=" + w + " height=" + h +
               " framerate=" + fps + "/1 plane-strides=\"<" + std::to_string(request.width * 3) + ">\"";
    case ofVideoSource::IMAGE_SEQUENCE: return sequenceHead(request);
    case ofVideoSource::NONE: break;
    }
    return {};
}

std::string sinkDescription(const ofVideoPipelineRequest& request) {
    if (request.everyFrame) return "appsink name=sink max-buffers=1 drop=false sync=false";
    // A camera is shown as soon as it delivers; anything else plays at its own pace.
    const bool sync = request.source.kind != ofVideoSource::CAMERA;
    return std::string("appsink name=sink max-buffers=1 drop=true sync=") + (sync ? "true" : "false");
}

std::string fileUri(const std::string& location) {
    if (ofVideoSource::namesUri(location)) return location;
    gchar* uri = gst_filename_to_uri(location.c_str(), nullptr);
    std::string text = uri ? uri : location;
    g_free(uri);
    return text;
}

void setLocation(GstElement* pipeline, const ofVideoPipelineRequest& request) {
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    if (!source) return;
    if (request.source.kind == ofVideoSource::FILE) {
        g_object_set(source, "uri", fileUri(request.source.location).c_str(), nullptr);
    } else if (request.source.kind != ofVideoSource::TEST_PICTURE) {
        g_object_set(source, "location", request.source.location.c_str(), nullptr);
    }
    gst_object_unref(source);
}

bool linkCamera(GstElement* pipeline, GstElement* camera, std::string* error) {
    GstElement* head = gst_bin_get_by_name(GST_BIN(pipeline), "head");
    gst_bin_add(GST_BIN(pipeline), camera);
    const bool linked = head && gst_element_link(camera, head);
    if (head) gst_object_unref(head);
    if (!linked) *error = "cannot link the device's element to the pipeline";
    return linked;
}

} // namespace

std::string ofVideoPipelineDescription(const ofVideoPipelineRequest& request) {
    return headDescription(request) + ofVideoGuardDescription(request.source.kind) +
           scaleDescription(request) + " ! " + sinkDescription(request);
}

GstElement* ofVideoPipelineBuild(const ofVideoPipelineRequest& request, GstElement* camera,
                                 std::string* error) {
    ofGstInit();
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(ofVideoPipelineDescription(request).c_str(), &parseError);
    if (parseError) {
        *error = parseError->message;
        g_error_free(parseError);
        if (pipeline) gst_object_unref(pipeline);
        if (camera) gst_object_unref(gst_object_ref_sink(camera));
        return nullptr;
    }
    setLocation(pipeline, request);
    ofVideoAddGuards(pipeline, request.source.kind);
    if (request.source.kind == ofVideoSource::CAMERA && !linkCamera(pipeline, camera, error)) {
        gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

int ofFindFirstSequenceIndex(const std::string& pattern, int limit) {
    for (int index = 0; index <= limit; ++index) {
        if (access(ofVideoSource::formatFrameName(pattern, index).c_str(), R_OK) == 0) return index;
    }
    return -1;
}

bool ofVideoSourceHasEnd(ofVideoSource::Kind kind) {
    return kind == ofVideoSource::FILE || kind == ofVideoSource::RAW_FRAMES ||
           kind == ofVideoSource::IMAGE_SEQUENCE;
}
