/*
 * Reads a media file with GStreamer in up to three passes that fill one MediaProbe. The discoverer
 * pass reports duration, sizes and caps; a second pass decodes the pictures, and a third decodes
 * the sound if the first found any. The probe's error string steers the sequence: a pass runs only
 * while it is still empty. Separately, a textual pipeline can be run to its end to produce media.
 * GStreamer is initialized on first use by either entry point.
 */
#include "MediaProbe.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <algorithm>

namespace testsupport {

namespace {

// Takes what the container and stream headers tell, using the first listed video stream and the
// first listed sound stream. Strings from GLib are copied into the probe before their owners are
// freed.
void discover(const std::string& uri, MediaProbe* probe) {
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(20 * GST_SECOND, &error);
    if (!discoverer) {
        probe->error = error ? error->message : "no discoverer";
        if (error) g_error_free(error);
        return;
    }
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), &error);
    // An error does not return here, because the discoverer can hand back partial info along with
    // it; that info is still read and must still be released.
    if (error) {
        probe->error = error->message;
        g_error_free(error);
    }
    if (info) {
        // GStreamer counts in nanoseconds. Converting to double before dividing keeps the
        // fraction: 2500000000 becomes 2.5.
        probe->seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList* videos = gst_discoverer_info_get_video_streams(info);
        if (videos) {
            auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
            probe->width = static_cast<int>(gst_discoverer_video_info_get_width(video));
            probe->height = static_cast<int>(gst_discoverer_video_info_get_height(video));
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(video));
            // The caps are a reference of our own and the text a separate allocation, so each has
            // its own release.
            if (caps) {
                gchar* text = gst_caps_to_string(caps);
                probe->videoCaps = text;
                g_free(text);
                gst_caps_unref(caps);
            }
        }
        gst_discoverer_stream_info_list_free(videos);
        GList* sounds = gst_discoverer_info_get_audio_streams(info);
        if (sounds) {
            auto* sound = GST_DISCOVERER_AUDIO_INFO(sounds->data);
            probe->soundChannels = static_cast<int>(gst_discoverer_audio_info_get_channels(sound));
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(sound));
            if (caps) {
                gchar* text = gst_caps_to_string(caps);
                probe->soundCaps = text;
                g_free(text);
                gst_caps_unref(caps);
            }
        }
        gst_discoverer_stream_info_list_free(sounds);
        g_object_unref(info);
    }
    g_object_unref(discoverer);
}

// Overwrites the kept picture with this one. Called for each decoded sample, so the final one is
// what remains after the loop.
void keepPicture(GstSample* sample, MediaProbe* probe) {
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        // A sample that cannot be read as video leaves the previously kept picture in place.
        return;
    }
    probe->lastWidth = GST_VIDEO_INFO_WIDTH(&info);
    probe->lastHeight = GST_VIDEO_INFO_HEIGHT(&info);
    // RGB has three bytes per pixel and no padding in the kept copy.
    const size_t row = static_cast<size_t>(probe->lastWidth) * 3;
    probe->lastPicture.resize(row * static_cast<size_t>(probe->lastHeight));
    const auto* data = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const size_t stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    // Rows are copied one by one because GStreamer may pad them. At a width of 101 a row holds 303
    // bytes while the default stride is 304; one block copy would shift each following row by a
    // byte.
    for (int y = 0; y < probe->lastHeight; ++y) {
        std::copy(data + y * stride, data + y * stride + row, probe->lastPicture.begin() + static_cast<long>(y * row));
    }
    gst_video_frame_unmap(&frame);
}

// Decodes the pictures to the end, pulling them on this thread. The RGB caps guarantee the layout
// keepPicture copies, and sync=false delivers pictures as fast as they decode instead of at
// playback speed.
void decode(const std::string& uri, MediaProbe* probe) {
    const std::string description =
        "uridecodebin uri=\"" + uri + "\" ! videoconvert ! video/x-raw,format=RGB ! appsink name=sink sync=false emit-signals=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        probe->error = error->message;
        g_error_free(error);
        // The parser can return a partly built pipeline together with an error, so both are
        // released.
        if (pipeline) gst_object_unref(pipeline);
        return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    for (;;) {
        // Null means the end of the stream or ten seconds without a picture. The limit applies to
        // each pull, not to the whole file, so a long file may take longer in total.
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (!sample) break;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // A picture without a timestamp is still counted and kept, so frameSeconds can be shorter
        // than frames.
        if (buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const double at = static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND;
            if (probe->frames == 0) probe->firstSeconds = at;
            probe->lastSeconds = at;
            probe->frameSeconds.push_back(at);
        }
        ++probe->frames;
        keepPicture(sample, probe);
        gst_sample_unref(sample);
    }
    // The pull does not say why it stopped, so the bus is asked for an error first, and the sink
    // for end of stream after that.
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        if (probe->error.empty()) probe->error = failure ? failure->message : "decoding failed";
        if (failure) g_error_free(failure);
        gst_message_unref(message);
    } else if (!gst_app_sink_is_eos(GST_APP_SINK(sink)) && probe->error.empty()) {
        // No error and no end of stream: the last pull ran out of time.
        probe->error = "decoding did not reach the end";
    }
    gst_object_unref(bus);
    // GStreamer requires an element to be in the NULL state before its last reference goes, so
    // this precedes the final unref.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

// The first sound stream decoded to its end, mono at 48 kHz.
void decodeSound(const std::string& uri, MediaProbe* probe) {
    // The caps fix the sample format to one 32-bit float per frame, which the cast below relies
    // on, and the 48000 rate that soundSeconds() divides by.
    const std::string description = "uridecodebin uri=\"" + uri +
                                    "\" ! audioconvert ! audioresample ! "
                                    "audio/x-raw,format=F32LE,layout=interleaved,channels=1,rate=48000 ! "
                                    "appsink name=sink sync=false emit-signals=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline) return;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* data = reinterpret_cast<const float*>(map.data);
            // The map size is in bytes: 4096 bytes append 1024 samples.
            probe->sound.insert(probe->sound.end(), data, data + map.size / sizeof(float));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

} // namespace

// Runs the passes in order and stops at the first that reports an error. Whatever was filled in
// before that stays in the result.
MediaProbe probeMedia(const std::string& path) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    MediaProbe probe;
    GError* error = nullptr;
    // The discoverer and uridecodebin take URIs, not paths. The string is GLib's and is freed
    // after the last pass.
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        probe.error = error ? error->message : "not a path";
        if (error) g_error_free(error);
        return probe;
    }
    discover(uri, &probe);
    if (probe.error.empty()) decode(uri, &probe);
    // Without a sound stream there is nothing to link to audioconvert, so the pass is skipped and
    // the samples stay empty.
    if (probe.error.empty() && !probe.soundCaps.empty()) decodeSound(uri, &probe);
    g_free(uri);
    return probe;
}

// Plays the description until end of stream or an error, whichever the bus reports first.
bool runPipeline(const std::string& description) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        g_clear_error(&error);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Null after 60 seconds without either message, which counts as not ended, just like an error.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // Stops the streaming threads; needed on the timeout path too, where the pipeline is still
    // running.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended;
}

} // namespace testsupport
