#include "StreamReceiver.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

Receiver::Receiver(const std::string& source, const std::string& decode) {
    gst_init(nullptr, nullptr);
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
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

Receiver::~Receiver() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
}

std::string Receiver::lastSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::to_string(width_) + " x " + std::to_string(height_);
}

testsupport::Rgb Receiver::lastAt(int x, int y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (x >= width_ || y >= height_) return {};
    const size_t at = static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 3;
    return {last_[at], last_[at + 1], last_[at + 2]};
}

void Receiver::keep(GstSample* sample) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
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
    ++frames_;
}
