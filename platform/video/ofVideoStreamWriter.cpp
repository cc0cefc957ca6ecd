#include "ofVideoStreamWriter.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "ofGstSupport.h"
#include "ofLog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryEvery = std::chrono::seconds(2);
// Frames waiting for the encoder; more means it is behind, and the newest frame is dropped.
constexpr guint64 kQueuedFrames = 2;
// A finished stream drains within this; a receiver that is gone must not hold up the end.
constexpr GstClockTime kFinishLimit = 2 * GST_SECOND;

// H.264 for low latency: no look-ahead, no B-frames, a key frame every second so a receiver
// that joins late starts within one; parameter sets before each key frame for the same reason.
// MPEG-TS in packets of seven, so a datagram never exceeds what UDP and SRT carry.
std::string h264Transport(int fps) {
    return "videoconvert ! video/x-raw,format=I420 ! x264enc tune=zerolatency speed-preset=ultrafast "
           "bitrate=4000 key-int-max=" +
           std::to_string(fps) + " ! h264parse config-interval=-1 ! mpegtsmux alignment=7 ! ";
}

std::string sinkOf(const ofVideoStreamTarget& target, int fps) {
    switch (target.kind) {
    case ofVideoStreamTarget::UDP:
        return h264Transport(fps) + "udpsink host=\"" + target.host + "\" port=" + std::to_string(target.port) +
               " sync=false async=false";
    case ofVideoStreamTarget::SRT_CALLER:
        return h264Transport(fps) + "srtsink name=srt uri=\"srt://" + target.host + ":" +
               std::to_string(target.port) + "?mode=caller\" auto-reconnect=false sync=false async=false";
    case ofVideoStreamTarget::SRT_LISTENER:
        return h264Transport(fps) + "srtsink name=srt uri=\"srt://:" + std::to_string(target.port) +
               "?mode=listener\" wait-for-connection=false sync=false async=false";
    case ofVideoStreamTarget::V4L2:
        return "videoconvert ! video/x-raw,format=YUY2 ! v4l2sink device=\"" + target.device + "\" sync=false";
    }
    return {};
}

class StreamWriter final : public ofVideoFrameWriter {
  public:
    StreamWriter(const ofVideoStreamTarget& target, int width, int height, int fps, std::atomic<long>* discarded)
        : target_(target), fps_(fps), discarded_(*discarded) {
        gst_video_info_set_format(&info_, GST_VIDEO_FORMAT_RGB, static_cast<guint>(width), static_cast<guint>(height));
        GST_VIDEO_INFO_FPS_N(&info_) = fps;
        GST_VIDEO_INFO_FPS_D(&info_) = 1;
    }
    ~StreamWriter() override { stop(); }

    // Live: the pipeline stamps frames as they arrive, so the recorder's times are not needed.
    bool write(const ofPixels& frame, uint64_t time, uint64_t duration) override;
    bool finish() override;

  private:
    enum class State { STARTING, SENDING, WAITING, LOST };

    bool start(std::string* reason);
    void stop();
    void lose(const std::string& reason);
    bool noteReceivers();
    bool callerConnected();
    std::string busError();
    bool push(const ofPixels& frame);
    void say(State state, const std::string& reason = {});

    static void onCallerAdded(GstElement*, gint, GObject*, gpointer self) { ++static_cast<StreamWriter*>(self)->callers_; }
    static void onCallerRemoved(GstElement*, gint, GObject*, gpointer self) { --static_cast<StreamWriter*>(self)->callers_; }

    ofVideoStreamTarget target_;
    int fps_;
    GstVideoInfo info_{};
    ofGstRef<GstElement> pipeline_;
    ofGstRef<GstElement> source_;
    ofGstRef<GstElement> sink_; // srtsink, for its statistics and receivers
    ofGstRef<GstBus> bus_;
    State state_ = State::STARTING;
    bool everSent_ = false;
    Clock::time_point retryAt_{};
    std::atomic<long>& discarded_;
    // A listener's receivers, counted on SRT's own thread.
    std::atomic<int> callers_{0};
};

void StreamWriter::say(State state, const std::string& reason) {
    if (state == state_) return;
    state_ = state;
    const bool listener = target_.kind == ofVideoStreamTarget::SRT_LISTENER;
    const std::string name = "stream " + target_.url + ": ";
    switch (state) {
    case State::SENDING:
        ofLogNotice() << name
                      << (listener ? "receiver connected, sending" : everSent_ ? "receiver back, sending" : "sending");
        everSent_ = true;
        break;
    case State::WAITING:
        ofLogNotice() << name << (everSent_ ? "receiver gone; waiting for a receiver to call"
                                            : "waiting for a receiver to call");
        break;
    case State::LOST:
        ofLogWarning() << name << (everSent_ ? "receiver gone" : "no receiver") << " (" << reason
                       << "); trying again every 2 s";
        break;
    case State::STARTING: break;
    }
}

bool StreamWriter::start(std::string* reason) {
    ofGstInit();
    const std::string description = "appsrc name=src is-live=true do-timestamp=true format=time block=false ! " +
                                    sinkOf(target_, fps_);
    GError* parseError = nullptr;
    pipeline_.reset(gst_parse_launch(description.c_str(), &parseError));
    if (parseError) {
        *reason = std::string("cannot build the stream: ") + parseError->message;
        g_error_free(parseError);
        pipeline_.reset();
        return false;
    }
    gst_object_ref_sink(pipeline_.get());
    source_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
    GstCaps* caps = gst_video_info_to_caps(&info_);
    gst_app_src_set_caps(GST_APP_SRC(source_.get()), caps);
    gst_caps_unref(caps);
    sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "srt"));
    if (target_.kind == ofVideoStreamTarget::SRT_LISTENER) {
        g_signal_connect(sink_.get(), "caller-added", G_CALLBACK(onCallerAdded), this);
        g_signal_connect(sink_.get(), "caller-removed", G_CALLBACK(onCallerRemoved), this);
    }
    bus_.reset(gst_element_get_bus(pipeline_.get()));
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *reason = busError();
        if (reason->empty()) *reason = "it did not start";
        stop();
        return false;
    }
    return true;
}

void StreamWriter::stop() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    bus_.reset();
    source_.reset();
    sink_.reset();
    pipeline_.reset();
    callers_ = 0;
}

void StreamWriter::lose(const std::string& reason) {
    stop();
    retryAt_ = Clock::now() + kRetryEvery;
    say(State::LOST, reason);
}

std::string StreamWriter::busError() {
    if (!bus_) return {};
    GstMessage* message = gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR);
    if (!message) return {};
    std::string reason = ofGstMessageReason(message);
    gst_message_unref(message);
    return reason;
}

// Whether frames reach a receiver now. A listener sends to whoever called; with none it
// waits, which is no failure. A caller connects in the background: until SRT has negotiated
// with the receiver (its statistics then carry the latency) frames go nowhere, and a receiver
// that never answers ends in an error on the bus.
bool StreamWriter::noteReceivers() {
    switch (target_.kind) {
    case ofVideoStreamTarget::SRT_LISTENER:
        say(callers_ > 0 ? State::SENDING : State::WAITING);
        return callers_ > 0;
    case ofVideoStreamTarget::SRT_CALLER:
        if (state_ != State::SENDING && callerConnected()) say(State::SENDING);
        return state_ == State::SENDING;
    case ofVideoStreamTarget::UDP:
    case ofVideoStreamTarget::V4L2: break;
    }
    say(State::SENDING);
    return true;
}

bool StreamWriter::callerConnected() {
    GstStructure* stats = nullptr;
    g_object_get(sink_.get(), "stats", &stats, nullptr);
    const bool connected = stats && gst_structure_has_field(stats, "negotiated-latency-ms");
    if (stats) gst_structure_free(stats);
    return connected;
}

bool StreamWriter::write(const ofPixels& frame, uint64_t /*time*/, uint64_t /*duration*/) {
    if (!pipeline_) {
        if (Clock::now() < retryAt_) {
            ++discarded_;
            return true;
        }
        std::string reason;
        if (!start(&reason)) {
            lose(reason);
            ++discarded_;
            return true;
        }
    }
    if (const std::string reason = busError(); !reason.empty()) {
        lose(reason);
        ++discarded_;
        return true;
    }
    const bool reaching = noteReceivers();
    if (!push(frame) || !reaching) ++discarded_;
    return true;
}

// The encoder behind: the newest frame waits for nothing and is dropped.
bool StreamWriter::push(const ofPixels& frame) {
    GstAppSrc* source = GST_APP_SRC(source_.get());
    if (gst_app_src_get_current_level_buffers(source) >= kQueuedFrames) return false;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info_.size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // GStreamer pads RGB rows to 4 bytes; ofPixels rows are packed.
    const size_t rowBytes = static_cast<size_t>(frame.getWidth()) * 3;
    const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info_, 0));
    for (int y = 0; y < frame.getHeight(); ++y) {
        std::memcpy(map.data + y * stride, frame.getData() + y * rowBytes, rowBytes);
        std::memset(map.data + y * stride + rowBytes, 0, stride - rowBytes);
    }
    gst_buffer_unmap(buffer, &map);
    return gst_app_src_push_buffer(source, buffer) == GST_FLOW_OK;
}

// The stream's end reaches a receiver that is still there; one that is gone holds nothing up.
bool StreamWriter::finish() {
    if (pipeline_) {
        gst_app_src_end_of_stream(GST_APP_SRC(source_.get()));
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus_.get(), kFinishLimit, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) gst_message_unref(message);
    }
    stop();
    return true;
}

} // namespace

std::unique_ptr<ofVideoFrameWriter> ofOpenVideoStreamWriter(const ofVideoStreamTarget& target, int width, int height,
                                                            int fps, std::atomic<long>* discarded, std::string* error) {
    if (target.kind == ofVideoStreamTarget::V4L2) {
        if (std::string problem = ofCheckVirtualCamera(target.device); !problem.empty()) {
            *error = problem;
            return nullptr;
        }
    }
    return std::make_unique<StreamWriter>(target, width, height, fps, discarded);
}
