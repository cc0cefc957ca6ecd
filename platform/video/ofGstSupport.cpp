#include "ofGstSupport.h"

void ofGstInit() {
    // gst_init is idempotent and guarded by GStreamer's own lock.
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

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
