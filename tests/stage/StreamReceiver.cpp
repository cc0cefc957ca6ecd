/*
 * Plays a GStreamer pipeline built from text and keeps what comes out for the test to poll.
 * Decoded samples reach keep() on the pipeline's own thread, so size, stride and pixels change
 * together under the mutex, while the frame count and the two time stamps are atomics. Each stamp
 * is set once, by an exchange that succeeds only from -1.
 */
#include "StreamReceiver.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

Receiver::Receiver(const std::string& source, const std::string& decode) {
    gst_init(nullptr, nullptr);
    // With sync=false the sink hands frames over as they are decoded, not at their clock time.
    const std::string description =
        source + decode + " ! videoconvert ! video/x-raw,format=RGB ! appsink name=sink sync=false";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
        return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        static_cast<Receiver*>(self)->keep(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);
    // A decode text without an element of this name leaves firstArrival_ at -1, so
    // pictureWaitInStreamTime() stays at -1.
    if (GstElement* parse = gst_bin_get_by_name(GST_BIN(pipeline_), "parse")) {
        GstPad* pad = gst_element_get_static_pad(parse, "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer self) {
                const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
                int64_t none = -1;
                if (GST_CLOCK_TIME_IS_VALID(pts))
                    static_cast<Receiver*>(self)->firstArrival_.compare_exchange_strong(none, static_cast<int64_t>(pts));
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(parse);
    }
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

Receiver::~Receiver() {
    if (!pipeline_) return;
    // Stops the streaming threads first, since their callbacks hold a bare pointer to this object.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
}

double Receiver::pictureWaitInStreamTime() const {
    const int64_t arrival = firstArrival_, picture = firstPicture_;
    if (arrival < 0 || picture < 0) return -1.0;
    // Arrival at 2000000000 ns and picture at 2750000000 ns give 0.75.
    return static_cast<double>(picture - arrival) / GST_SECOND;
}

std::string Receiver::lastSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::to_string(width_) + " x " + std::to_string(height_);
}

testsupport::Rgb Receiver::lastAt(int x, int y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (x >= width_ || y >= height_) return {};
    // Rows are stride_ bytes apart, which may include padding. With 1536-byte rows, (256, 192)
    // starts at 192 * 1536 + 768 = 295680.
    const size_t at = static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 3;
    return {last_[at], last_[at + 1], last_[at + 2]};
}

void Receiver::keep(GstSample* sample) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    // Mapping comes last, so no early return leaves a buffer mapped.
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        width_ = GST_VIDEO_INFO_WIDTH(&info);
        height_ = GST_VIDEO_INFO_HEIGHT(&info);
        stride_ = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        last_.assign(map.data, map.data + map.size);
    }
    gst_buffer_unmap(buffer, &map);
    int64_t none = -1;
    if (GST_CLOCK_TIME_IS_VALID(GST_BUFFER_PTS(buffer)))
        firstPicture_.compare_exchange_strong(none, static_cast<int64_t>(GST_BUFFER_PTS(buffer)));
    // Counted last: whoever sees the new count finds the picture and its stamp already stored.
    ++frames_;
}
