#include "ofVideoStreamWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "ofGstSupport.h"
#include "ofLog.h"
#include "ofSharedMemorySocket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryEvery = std::chrono::seconds(2);
// How often a PipeWire camera looks whether the daemon it is offered by is still the one there.
constexpr auto kDaemonCheckEvery = std::chrono::seconds(1);

// The socket PipeWire's clients connect to, as libpipewire finds it; empty when unknown.
std::string pipeWireSocket() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote && *remote ? remote : "pipewire-0";
    if (name.front() == '/') return name;
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* folder = std::getenv(variable);
        if (folder && *folder) return std::string(folder) + "/" + name;
    }
    return {};
}

// What identifies one daemon's socket: a daemon that ends removes it, a new one makes another.
std::pair<dev_t, ino_t> socketIdentity(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return {0, 0};
    return {info.st_dev, info.st_ino};
}

// H.264 for low latency: no look-ahead, no B-frames, a key frame at least every `fps` frames
// (and one forced every second of the frames' time, whatever the rate) so a receiver that joins
// late starts within one; parameter sets before each key frame for the same reason.
// MPEG-TS in packets of seven, so a datagram never exceeds what UDP and SRT carry.
std::string h264Transport(int fps) {
    return "video/x-raw,format=I420 ! x264enc name=h264 tune=zerolatency speed-preset=ultrafast bitrate=4000 key-int-max=" +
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
        return h264Transport(fps) + "srtsink name=sink uri=\"srt://" +
               (target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host) + ":" +
               std::to_string(target.port) + "?mode=caller\" auto-reconnect=false sync=false async=false";
    case ofVideoStreamTarget::SRT_LISTENER:
        return h264Transport(fps) + "srtsink name=sink uri=\"srt://:" + std::to_string(target.port) +
               "?mode=listener\" wait-for-connection=false sync=false async=false";
    case ofVideoStreamTarget::V4L2:
        return "video/x-raw,format=YUY2 ! v4l2sink device=\"" + target.device + "\" sync=false";
    case ofVideoStreamTarget::PIPEWIRE:
        // YUY2, as cameras give it. The sink holds a frame until a receiver takes it, so a
        // leaky queue before it drops the frames no one takes instead of stopping the stream;
        // and the conversion must not draw its buffers from the sink's pool, which is empty
        // while no receiver is there.
        return "video/x-raw,format=YUY2 ! identity drop-allocation=true ! "
               "queue leaky=downstream max-size-buffers=2 max-size-bytes=0 "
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
    bool pipeWireDaemonChanged();

    void say(State state, const std::string& reason = {});

    void forceKeyFrameEachSecond(uint64_t time);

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
    ofGstRef<GstElement> encoder_;
    uint64_t nextKeyFrame_ = 0; // the frame time from which the next key frame is asked for
    State state_ = State::STARTING;
    bool everSent_ = false;
    Clock::time_point retryAt_{};
    std::atomic<long>& discarded_;
    // A listener's receivers (or a shared-memory stream's readers), counted on the sink's thread.
    std::atomic<int> callers_{0};
    // A PipeWire camera: its daemon's socket when it started, and when that was last looked at.
    // The sink says nothing when the daemon goes: its frames just go nowhere.
    std::pair<dev_t, ino_t> daemon_{0, 0};
    Clock::time_point daemonCheckedAt_{};
};

void StreamWriter::say(State state, const std::string& reason) {
    if (state == state_) return;
    state_ = state;
    const bool listener = target_.kind == ofVideoStreamTarget::SRT_LISTENER;
    // Readers come to shared memory on this computer; they do not call.
    const bool local = target_.kind == ofVideoStreamTarget::SHARED_MEMORY;
    const std::string name = "stream " + target_.url + ": ";
    const std::string waiting = local ? "waiting for a receiver" : "waiting for a receiver to call";
    switch (state) {
    case State::SENDING:
        if (target_.kind == ofVideoStreamTarget::PIPEWIRE) {
            // PipeWire tells a sink nothing of its receivers: what changes is PipeWire itself.
            ofLogNotice() << name << (everSent_ ? "PipeWire is back, " : "")
                          << "offered as the PipeWire camera \"Kelvane\"";
            everSent_ = true;
            break;
        }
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
            ofLogWarning() << name << (everSent_ ? "PipeWire is gone (" : "PipeWire is not running (") << reason
                           << "); trying again every 2 s";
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
    const auto prepare = [this](void* pipeline) {
        sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));
        encoder_.reset(gst_bin_get_by_name(GST_BIN(pipeline), "h264"));
        nextKeyFrame_ = 0;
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
    if (target_.kind == ofVideoStreamTarget::PIPEWIRE) {
        daemon_ = socketIdentity(pipeWireSocket());
        daemonCheckedAt_ = Clock::now();
    }
    pipeline_ = ofOpenVideoPipelineWriter(tailOf(target_, fps_), width_, height_, ofFrameRate(fps_), reason, prepare);
    if (!pipeline_) sink_.reset();
    return pipeline_ != nullptr;
}

// The pipeline goes first: SRT's thread calls back into this writer until it is stopped.
void StreamWriter::stop() {
    pipeline_.reset();
    sink_.reset();
    encoder_.reset();
}

// x264 counts frames; a slow source would make receivers wait seconds for the next key frame.
void StreamWriter::forceKeyFrameEachSecond(uint64_t time) {
    if (!encoder_ || time < nextKeyFrame_) return;
    nextKeyFrame_ = time + GST_SECOND;
    ofGstRef<GstPad> pad(gst_element_get_static_pad(encoder_.get(), "src"));
    if (pad) gst_pad_send_event(pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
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
    case ofVideoStreamTarget::PIPEWIRE:
    case ofVideoStreamTarget::UDP:
    case ofVideoStreamTarget::V4L2: break;
    }
    say(State::SENDING);
    return true;
}

bool StreamWriter::callerConnected() {
    if (!sink_) return false;
    GstStructure* stats = nullptr;
    g_object_get(sink_.get(), "stats", &stats, nullptr);
    const bool connected = stats && gst_structure_has_field(stats, "negotiated-latency-ms");
    if (stats) gst_structure_free(stats);
    return connected;
}

bool StreamWriter::pipeWireDaemonChanged() {
    const Clock::time_point now = Clock::now();
    if (now - daemonCheckedAt_ < kDaemonCheckEvery) return false;
    daemonCheckedAt_ = now;
    return socketIdentity(pipeWireSocket()) != daemon_;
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
    if (target_.kind == ofVideoStreamTarget::PIPEWIRE && pipeWireDaemonChanged()) {
        lose("its socket " + pipeWireSocket() + " was closed");
        ++discarded_;
        return true;
    }
    const bool reaching = noteReceivers();
    forceKeyFrameEachSecond(time);
    if (!pipeline_->write(frame, time, duration)) {
        lose(pipeline_->error());
        ++discarded_;
        return true;
    }
    if (!reaching) ++discarded_;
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
