/*
 * Starts GStreamer, turns its bus messages into readable text and moves audio buffers into plain
 * vectors, releasing what it takes from GStreamer on the way.
 */
#include "ofGstSupport.h"

void ofGstInit() {
    // gst_init is idempotent and guarded by GStreamer's own lock.
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

// The caller keeps the message. The parsed error and debug text belong to this function and are
// freed here; another kind of message leaves both null and reads "unknown failure".
std::string ofGstMessageReason(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &error, &debug);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        gst_message_parse_warning(message, &error, &debug);
    }
    std::string reason = error && error->message ? error->message : "unknown failure";
    if (GST_MESSAGE_SRC(message)) reason += std::string(" (") + GST_MESSAGE_SRC_NAME(message) + ")";
    if (error) g_error_free(error);
    g_free(debug);
    return reason;
}

std::string ofGstTakeError(GstBus* bus) {
    // Messages queued ahead of the error are discarded by this call.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!message) return {};
    const std::string reason = ofGstMessageReason(message);
    gst_message_unref(message);
    return reason;
}

void ofGstTakeFloatSamples(GstSample* sample, std::vector<float>* samples) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const float* data = reinterpret_cast<const float*>(map.data);
        // A trailing part of a float is dropped: 10 bytes give 2 samples.
        samples->insert(samples->end(), data, data + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
    }
    // Released even when there was no buffer or it could not be mapped.
    gst_sample_unref(sample);
}
