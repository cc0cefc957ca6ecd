#include "ofSoundInput.h"

#include <alsa/asoundlib.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "ofGstSupport.h"

std::string ofSoundSource::describe() const {
    switch (kind) {
    case Kind::DEVICE: return "the default sound input";
    case Kind::JACK: return "JACK client \"" + clientName + "\"";
    case Kind::FILE: return "\"" + path + "\"";
    }
    return {};
}

struct ofSoundInput::Pipeline {
    ofGstRef<GstElement> bin;
    ofGstRef<GstElement> sink;
    ofGstRef<GstElement> keep; // the sound to keep, when asked for
    ofGstRef<GstBus> bus;

    ~Pipeline() {
        if (bin) gst_element_set_state(bin.get(), GST_STATE_NULL);
    }
};

namespace {

// ALSA writes its own lines to stderr for every device it cannot open; the input says one.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The system's sound input: PulseAudio's (PipeWire serves it too), else ALSA's default; the
// first that opens.
std::string defaultInputElement() {
    snd_lib_error_set_handler(&quietAlsa);
    for (const char* name : {"pulsesrc", "alsasrc"}) {
        GstElement* element = gst_element_factory_make(name, nullptr);
        if (!element) continue;
        const bool opens = gst_element_set_state(element, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        if (opens) return name;
    }
    return {};
}

std::string description(const ofSoundSource& source, int rate, bool paced, int keepRate, int keepChannels,
                        std::string* error) {
    std::string head;
    switch (source.kind) {
    case ofSoundSource::Kind::DEVICE:
        head = defaultInputElement();
        if (head.empty()) {
            *error = "no sound input (neither PulseAudio nor PipeWire nor ALSA has one)";
            return {};
        }
        break;
    // Connected by the performer (a patchbay, jack_connect), like the MIDI port. Short segments
    // keep a beat's way to the picture short; a ring of 200 ms rides out a loaded machine's
    // stalls without losing sound (which would shorten the beats the tempo is measured on).
    case ofSoundSource::Kind::JACK:
        head = "jackaudiosrc name=audio connect=none buffer-time=200000 latency-time=5000";
        break;
    case ofSoundSource::Kind::FILE: head = "filesrc name=file ! decodebin"; break;
    }
    const bool live = source.kind != ofSoundSource::Kind::FILE;
    // Live input: a late reader loses old buffers, never the newest; a file waits for its
    // reader, so every sample is analysed.
    const std::string sinkProperties = live ? "sync=false max-buffers=64 drop=true"
                                            : std::string(paced ? "sync=true" : "sync=false") +
                                                  " max-buffers=8 drop=false";
    const std::string analysed = "audioconvert ! audioresample ! audio/x-raw,format=F32LE,layout=interleaved,channels=1,rate=" +
                                 std::to_string(rate) + " ! appsink name=sink emit-signals=false " + sinkProperties;
    if (keepRate <= 0) return head + " ! " + analysed;
    // The kept branch is read by the same thread, as the analysed one is; paced like it, so
    // what comes is what plays now.
    // A live input takes its channel count from what follows it: one, as without the kept
    // branch (a JACK client would otherwise open a second port, and the analysis hear half).
    if (live) head += " ! audio/x-raw,channels=1";
    return head + " ! tee name=split split. ! queue ! " + analysed +
           " split. ! queue ! audioconvert ! audioresample ! audio/x-raw,format=F32LE,layout=interleaved,channels=" +
           std::to_string(keepChannels) + ",rate=" + std::to_string(keepRate) +
           " ! appsink name=keep emit-signals=false " + (live ? "sync=false max-buffers=64 drop=true" : sinkProperties);
}

} // namespace

ofSoundInput::ofSoundInput() = default;
ofSoundInput::~ofSoundInput() { close(); }

bool ofSoundInput::open(const ofSoundSource& source, int rate, bool paced, std::string* error, int keepRate,
                        int keepChannels) {
    close();
    ofGstInit();
    const std::string text = description(source, rate, paced, keepRate, keepChannels, error);
    if (text.empty()) return false;
    GError* parseError = nullptr;
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->bin.reset(gst_parse_launch(text.c_str(), &parseError));
    if (parseError) {
        *error = std::string("cannot build the sound pipeline: ") + parseError->message;
        g_error_free(parseError);
        return false;
    }
    if (source.kind == ofSoundSource::Kind::JACK) {
        GstElement* jack = gst_bin_get_by_name(GST_BIN(pipeline->bin.get()), "audio");
        g_object_set(jack, "client-name", source.clientName.c_str(), nullptr);
        gst_object_unref(jack);
    }
    if (source.kind == ofSoundSource::Kind::FILE) {
        GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline->bin.get()), "file");
        g_object_set(file, "location", source.path.c_str(), nullptr);
        gst_object_unref(file);
    }
    pipeline->sink.reset(gst_bin_get_by_name(GST_BIN(pipeline->bin.get()), "sink"));
    pipeline->keep.reset(gst_bin_get_by_name(GST_BIN(pipeline->bin.get()), "keep"));
    pipeline->bus.reset(gst_element_get_bus(pipeline->bin.get()));
    if (gst_element_set_state(pipeline->bin.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const std::string reason = ofGstTakeError(pipeline->bus.get());
        *error = reason.empty() ? "it does not start" : reason;
        return false;
    }
    pipeline_ = std::move(pipeline);
    return true;
}

ofSoundInput::Pull ofSoundInput::pull(std::vector<float>* samples, int timeoutMs, std::string* problem,
                                      std::vector<float>* kept) {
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
    // The kept branch drained whatever it holds: a full one would hold up the analysed one.
    if (pipeline_->keep && kept) {
        while (GstSample* keptSample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline_->keep.get()), 0)) {
            ofGstTakeFloatSamples(keptSample, kept);
        }
    }
    if (!sample) {
        if (!gst_app_sink_is_eos(sink)) return Pull::WAITING;
        // The kept branch's queue may still hold up to a second the analysed one has passed on
        // a loaded machine: it is taken whole before the end.
        if (pipeline_->keep && kept) {
            GstAppSink* keep = GST_APP_SINK(pipeline_->keep.get());
            if (!gst_app_sink_is_eos(keep)) {
                if (GstSample* keptSample = gst_app_sink_try_pull_sample(keep, GstClockTime(timeoutMs) * GST_MSECOND))
                    ofGstTakeFloatSamples(keptSample, kept);
                return Pull::WAITING;
            }
        }
        *problem = "ended";
        close();
        return Pull::ENDED;
    }
    ofGstTakeFloatSamples(sample, samples);
    return Pull::SAMPLES;
}

void ofSoundInput::close() { pipeline_.reset(); }

bool ofSoundInput::isOpen() const { return pipeline_ != nullptr; }
