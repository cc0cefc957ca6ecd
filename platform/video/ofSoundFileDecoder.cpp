/*
 * Decodes through a GStreamer pipeline whose last element, an appsink, queues float samples for
 * the caller. open() builds and starts the pipeline and keeps it only when the start did not fail.
 * pull() looks for an error on the bus first, then takes a sample, and drops the pipeline at the
 * end or on failure. From then on pull() returns FAILED until open() succeeds again.
 */
#include "ofSoundFileDecoder.h"

#include <gst/app/gstappsink.h>

#include "ofGstSupport.h"

struct ofSoundFileDecoder::Pipeline {
    ofGstRef<GstElement> bin;
    ofGstRef<GstElement> sink;
    ofGstRef<GstBus> bus;

    // Elements must be in the NULL state before their last reference goes. This body runs ahead of
    // the members' own release, also on the early returns in open().
    ~Pipeline() {
        if (bin) gst_element_set_state(bin.get(), GST_STATE_NULL);
    }
};

ofSoundFileDecoder::ofSoundFileDecoder() = default;
ofSoundFileDecoder::~ofSoundFileDecoder() { close(); }

bool ofSoundFileDecoder::open(const std::string& path, int rate, int channels, std::string* error) {
    close();
    ofGstInit();
    // sync=false hands samples over without waiting for their play time. With max-buffers=8 and
    // drop=false the decoder blocks once eight buffers wait, so a slow caller loses no sound and
    // the queue stays bounded.
    const std::string text = "filesrc name=file ! decodebin ! audioconvert ! audioresample ! "
                             "audio/x-raw,format=F32LE,layout=interleaved,channels=" +
                             std::to_string(channels) + ",rate=" + std::to_string(rate) +
                             " ! appsink name=sink emit-signals=false sync=false max-buffers=8 drop=false";
    GError* parseError = nullptr;
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->bin.reset(gst_parse_launch(text.c_str(), &parseError));
    if (parseError) {
        *error = std::string("cannot build the sound decoder: ") + parseError->message;
        g_error_free(parseError);
        return false;
    }
    ofGstRef<GstElement> file(gst_bin_get_by_name(GST_BIN(pipeline->bin.get()), "file"));
    // Set as a property, not within the launch text, so that spaces, quotes or "!" in a path are
    // not parsed as pipeline syntax.
    g_object_set(file.get(), "location", path.c_str(), nullptr);
    pipeline->sink.reset(gst_bin_get_by_name(GST_BIN(pipeline->bin.get()), "sink"));
    pipeline->bus.reset(gst_element_get_bus(pipeline->bin.get()));
    if (gst_element_set_state(pipeline->bin.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const std::string reason = ofGstTakeError(pipeline->bus.get());
        *error = reason.empty() ? "it does not start" : reason;
        return false;
    }
    pipeline_ = std::move(pipeline);
    return true;
}

ofSoundFileDecoder::Pull ofSoundFileDecoder::pull(std::vector<float>* samples, int timeoutMs, std::string* problem) {
    if (!pipeline_) {
        *problem = "not open";
        return Pull::FAILED;
    }
    const std::string error = ofGstTakeError(pipeline_->bus.get());
    if (!error.empty()) {
        *problem = error;
        close();
        return Pull::FAILED;
    }
    GstAppSink* sink = GST_APP_SINK(pipeline_->sink.get());
    GstSample* sample = gst_app_sink_try_pull_sample(sink, GstClockTime(timeoutMs) * GST_MSECOND);
    if (!sample) {
        // No sample means either that the time ran out or that the stream is over; the
        // end-of-stream state tells the two apart.
        if (!gst_app_sink_is_eos(sink)) return Pull::WAITING;
        close();
        return Pull::ENDED;
    }
    ofGstTakeFloatSamples(sample, samples);
    return Pull::SAMPLES;
}

void ofSoundFileDecoder::close() { pipeline_.reset(); }
