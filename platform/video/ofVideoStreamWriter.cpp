#include "ofVideoStreamWriter.h"

#include <algorithm>
#include <chrono>
#include <gst/gst.h>

#include "ofGstSupport.h"
#include "ofLog.h"
#include "ofSharedMemorySocket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryEvery = std::chrono::seconds(2);
// A PipeWire camera whose sink has taken no frame for this long has no receiver.
constexpr auto kPipeWireIdleAfter = std::chrono::seconds(1);

// H.264 for low latency: no look-ahead, no B-frames, a key frame every second so a receiver
// that joins late starts within one; parameter sets before each key frame for the same reason.
// MPEG-TS in packets of seven, so a datagram never exceeds what UDP and SRT carry.
std::string h264Transport(int fps) {
    return "video/x-raw,format=I420 ! x264enc tune=zerolatency speed-preset=ultrafast bitrate=4000 key-int-max=" +
           std::to_string(fps) + " ! h264parse config-interval=-1 ! mpegtsmux alignment=7 ! ";
}

// What follows "appsrc ! videoconvert !" in the writer core's pipeline.
std::string tailOf(const ofVideoStreamTarget& target, int fps) {
    switch (target.kind) {
    case ofVideoStreamTarget::UDP:
        return h264Transport(fps) + "udpsink host=\"" + target.host + "\" port=" + std::to_string(target.port) +
               " sync=false async=false";
    case ofVideoStreamTarget::SRT_CALLER:
        // The stream tries again itself, with a line when it does.
        return h264Transport(fps) + "srtsink name=sink uri=\"srt://" + target.host + ":" +
               std::to_string(target.port) + "?mode=caller\" auto-reconnect=false sync=false async=false";
    case ofVideoStreamTarget::SRT_LISTENER:
        return h264Transport(fps) + "srtsink name=sink uri=\"srt://:" + std::to_string(target.port) +
               "?mode=listener\" wait-for-connection=false sync=false async=false";
    case ofVideoStreamTarget::V4L2:
        return "video/x-raw,format=YUY2 ! v4l2sink device=\"" + target.device + "\" sync=false";
    case ofVideoStreamTarget::PIPEWIRE:
        // YUY2, as cameras give it. The sink holds a frame until a receiver takes it, so a
        // leaky queue before it drops the frames no one takes instead of stopping the stream.
        return "video/x-raw,format=YUY2 ! queue leaky=downstream max-size-buffers=2 max-size-bytes=0 "
               "max-size-time=0 ! pipewiresink name=sink mode=provide client-name=Kelvane "
               "stream-properties=\"props,media.class=Video/Source,media.role=Camera,node.name=Kelvane,"
               "node.description=Kelvane\" sync=false async=false";
    case ofVideoStreamTarget::SHARED_MEMORY:
        // RGB as processed: no conversion, no encoding. The socket path is set in start().
        return "video/x-raw,format=RGB ! shmsink name=sink wait-for-connection=false sync=false async=false";
    }
    return {};
}

// A stream on the writer core's pipeline writer that never fails for good: when the pipeline
// fails (no receiver, the receiver gone, the network down) it is dropped, the frames meanwhile
// are counted, and a new one is tried every two seconds.
class StreamWriter final : public ofVideoFrameWriter {
  public:
    StreamWriter(const ofVideoStreamTarget& target, int width, int height, int fps, std::atomic<long>* discarded)
        : target_(target), width_(width), height_(height), fps_(fps), discarded_(*discarded) {}
    ~StreamWriter() override { stop(); }

    bool write(const ofPixels& frame, uint64_t time, uint64_t duration) override;
    bool finish() override;

  private:
    enum class State { STARTING, SENDING, WAITING, LOST };

    bool start(std::string* reason);
    void stop();
    // By value: the reason is often the failed pipeline's own, which goes first.
    void lose(std::string reason);
    bool noteReceivers();
    bool callerConnected();
    bool pipeWireReceiving();
    guint64 framesRendered();
    void say(State state, const std::string& reason = {});

    static void onCallerAdded(GstElement*, gint, GObject*, gpointer self) { ++static_cast<StreamWriter*>(self)->callers_; }
    static void onCallerRemoved(GstElement*, gint, GObject*, gpointer self) { --static_cast<StreamWriter*>(self)->callers_; }
    static void onReaderAdded(GstElement*, gint, gpointer self) { ++static_cast<StreamWriter*>(self)->callers_; }
    static void onReaderRemoved(GstElement*, gint, gpointer self) { --static_cast<StreamWriter*>(self)->callers_; }

    ofVideoStreamTarget target_;
    int width_;
    int height_;
    int fps_;
    std::unique_ptr<ofVideoFrameWriter> pipeline_;
    ofGstRef<GstElement> sink_; // the last element, for its statistics and receivers
    State state_ = State::STARTING;
    bool everSent_ = false;
    Clock::time_point retryAt_{};
    std::atomic<long>& discarded_;
    // A listener's receivers (or a shared-memory stream's readers), counted on the sink's thread.
    std::atomic<int> callers_{0};
    // A PipeWire camera: what its sink took, and when it last took a frame.
    guint64 rendered_ = 0;
    Clock::time_point renderedAt_{};
    // Frames handed to the current pipeline, and those of them already counted as discarded.
    long pushed_ = 0;
    long counted_ = 0;
};

void StreamWriter::say(State state, const std::string& reason) {
    if (state == state_) return;
    state_ = state;
    const bool listener = target_.kind == ofVideoStreamTarget::SRT_LISTENER;
    // Receivers come to these on this computer; they do not call.
    const bool local =
        target_.kind == ofVideoStreamTarget::PIPEWIRE || target_.kind == ofVideoStreamTarget::SHARED_MEMORY;
    const std::string name = "stream " + target_.url + ": ";
    const std::string waiting = local ? "waiting for a receiver" : "waiting for a receiver to call";
    switch (state) {
    case State::SENDING:
        ofLogNotice() << name
                      << (listener || local ? "receiver connected, sending"
                          : everSent_       ? "receiver back, sending"
                                            : "sending");
        everSent_ = true;
        break;
    case State::WAITING:
        ofLogNotice() << name << (everSent_ ? "receiver gone; " + waiting : waiting);
        break;
    case State::LOST:
        if (target_.kind == ofVideoStreamTarget::PIPEWIRE) {
            ofLogWarning() << name << "PipeWire is not there (" << reason << "); trying again every 2 s";
            break;
        }
        ofLogWarning() << name << (everSent_ ? "receiver gone" : "no receiver") << " (" << reason
                       << "); trying again every 2 s";
        break;
    case State::STARTING: break;
    }
}

bool StreamWriter::start(std::string* reason) {
    callers_ = 0;
    rendered_ = 0;
    renderedAt_ = Clock::now();
    pushed_ = 0;
    counted_ = 0;
    const auto prepare = [this](void* pipeline) {
        sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));
        if (sink_ && target_.kind == ofVideoStreamTarget::SRT_LISTENER) {
            g_signal_connect(sink_.get(), "caller-added", G_CALLBACK(onCallerAdded), this);
            g_signal_connect(sink_.get(), "caller-removed", G_CALLBACK(onCallerRemoved), this);
        }
        if (sink_ && target_.kind == ofVideoStreamTarget::SHARED_MEMORY) {
            // Room for eight frames, so a reader a little behind costs none.
            const guint64 frameBytes = static_cast<guint64>((width_ * 3 + 3) / 4 * 4) * static_cast<guint64>(height_);
            g_object_set(sink_.get(), "socket-path", target_.socketPath.c_str(), "shm-size",
                         static_cast<guint>(std::min<guint64>(8 * frameBytes + 65536, G_MAXUINT)), nullptr);
            g_signal_connect(sink_.get(), "client-connected", G_CALLBACK(onReaderAdded), this);
            g_signal_connect(sink_.get(), "client-disconnected", G_CALLBACK(onReaderRemoved), this);
        }
    };
    pipeline_ = ofOpenVideoPipelineWriter(tailOf(target_, fps_), width_, height_, ofFrameRate(fps_), reason, prepare);
    if (!pipeline_) sink_.reset();
    return pipeline_ != nullptr;
}

// The pipeline goes first: SRT's thread calls back into this writer until it is stopped.
// A PipeWire camera's leaky queue dropped what its sink did not take: those count too.
void StreamWriter::stop() {
    if (pipeline_ && target_.kind == ofVideoStreamTarget::PIPEWIRE) {
        const long lost = pushed_ - static_cast<long>(framesRendered()) - counted_;
        if (lost > 0) discarded_ += lost;
    }
    pipeline_.reset();
    sink_.reset();
}

void StreamWriter::lose(std::string reason) {
    stop();
    retryAt_ = Clock::now() + kRetryEvery;
    say(State::LOST, reason);
}

// Whether frames reach a receiver now. A listener sends to whoever called; with none it
// waits, which is no failure. A caller connects in the background: until SRT has negotiated
// with the receiver (its statistics then carry the latency) frames go nowhere, and a receiver
// that never answers ends in an error.
bool StreamWriter::noteReceivers() {
    switch (target_.kind) {
    case ofVideoStreamTarget::SRT_LISTENER:
        say(callers_ > 0 ? State::SENDING : State::WAITING);
        return callers_ > 0;
    case ofVideoStreamTarget::SRT_CALLER:
        if (state_ != State::SENDING && callerConnected()) say(State::SENDING);
        return state_ == State::SENDING;
    case ofVideoStreamTarget::SHARED_MEMORY:
        say(callers_ > 0 ? State::SENDING : State::WAITING);
        return callers_ > 0;
    case ofVideoStreamTarget::PIPEWIRE: return pipeWireReceiving();
    case ofVideoStreamTarget::UDP:
    case ofVideoStreamTarget::V4L2: break;
    }
    say(State::SENDING);
    return true;
}

// PipeWire tells its sink nothing of receivers; a sink that takes frames has one.
bool StreamWriter::pipeWireReceiving() {
    const guint64 rendered = framesRendered();
    const Clock::time_point now = Clock::now();
    if (rendered > rendered_) {
        rendered_ = rendered;
        renderedAt_ = now;
        say(State::SENDING);
    } else if (now - renderedAt_ >= kPipeWireIdleAfter) {
        say(State::WAITING);
    }
    return state_ == State::SENDING;
}

guint64 StreamWriter::framesRendered() {
    if (!sink_) return 0;
    GstStructure* stats = nullptr;
    g_object_get(sink_.get(), "stats", &stats, nullptr);
    guint64 rendered = 0;
    if (stats) {
        gst_structure_get_uint64(stats, "rendered", &rendered);
        gst_structure_free(stats);
    }
    return rendered;
}

bool StreamWriter::callerConnected() {
    if (!sink_) return false;
    GstStructure* stats = nullptr;
    g_object_get(sink_.get(), "stats", &stats, nullptr);
    const bool connected = stats && gst_structure_has_field(stats, "negotiated-latency-ms");
    if (stats) gst_structure_free(stats);
    return connected;
}

bool StreamWriter::write(const ofPixels& frame, uint64_t time, uint64_t duration) {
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
    const bool reaching = noteReceivers();
    if (!pipeline_->write(frame, time, duration)) {
        lose(pipeline_->error());
        ++discarded_;
        return true;
    }
    ++pushed_;
    if (!reaching) {
        ++discarded_;
        ++counted_;
    }
    return true;
}

// The stream's end reaches a receiver that is still there; one that is gone is no failure.
// A PipeWire camera has no end to send: its sink would wait for a receiver to take it.
bool StreamWriter::finish() {
    if (pipeline_ && target_.kind != ofVideoStreamTarget::PIPEWIRE) pipeline_->finish();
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
    // The plugins are looked for once: without them no retry could ever succeed.
    const char* sink = target.kind == ofVideoStreamTarget::PIPEWIRE        ? "pipewiresink"
                       : target.kind == ofVideoStreamTarget::SHARED_MEMORY ? "shmsink"
                                                                           : nullptr;
    if (sink) {
        ofGstInit();
        ofGstRef<GstElementFactory> factory(gst_element_factory_find(sink));
        if (!factory) {
            *error = std::string("GStreamer has no ") + sink + " (Debian package " +
                     (target.kind == ofVideoStreamTarget::PIPEWIRE ? "gstreamer1.0-pipewire" : "gstreamer1.0-plugins-bad") +
                     ")";
            return nullptr;
        }
    }
    if (target.kind == ofVideoStreamTarget::SHARED_MEMORY) {
        if (std::string problem = ofPrepareSharedMemorySocket(target.socketPath); !problem.empty()) {
            *error = target.socketPath + ": " + problem;
            return nullptr;
        }
    }
    return std::make_unique<StreamWriter>(target, width, height, fps, discarded);
}
