#include "ofVideoStreamWriter.h"

#include <chrono>
#include <gst/gst.h>

#include "ofGstSupport.h"
#include "ofLog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryEvery = std::chrono::seconds(2);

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
        return h264Transport(fps) + "srtsink name=srt uri=\"srt://" + target.host + ":" +
               std::to_string(target.port) + "?mode=caller\" auto-reconnect=false sync=false async=false";
    case ofVideoStreamTarget::SRT_LISTENER:
        return h264Transport(fps) + "srtsink name=srt uri=\"srt://:" + std::to_string(target.port) +
               "?mode=listener\" wait-for-connection=false sync=false async=false";
    case ofVideoStreamTarget::V4L2:
        return "video/x-raw,format=YUY2 ! v4l2sink device=\"" + target.device + "\" sync=false";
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
    void say(State state, const std::string& reason = {});

    static void onCallerAdded(GstElement*, gint, GObject*, gpointer self) { ++static_cast<StreamWriter*>(self)->callers_; }
    static void onCallerRemoved(GstElement*, gint, GObject*, gpointer self) { --static_cast<StreamWriter*>(self)->callers_; }

    ofVideoStreamTarget target_;
    int width_;
    int height_;
    int fps_;
    std::unique_ptr<ofVideoFrameWriter> pipeline_;
    ofGstRef<GstElement> sink_; // srtsink, for its statistics and receivers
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
    callers_ = 0;
    const auto prepare = [this](void* pipeline) {
        sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline), "srt"));
        if (sink_ && target_.kind == ofVideoStreamTarget::SRT_LISTENER) {
            g_signal_connect(sink_.get(), "caller-added", G_CALLBACK(onCallerAdded), this);
            g_signal_connect(sink_.get(), "caller-removed", G_CALLBACK(onCallerRemoved), this);
        }
    };
    pipeline_ = ofOpenVideoPipelineWriter(tailOf(target_, fps_), width_, height_, ofFrameRate(fps_), reason, prepare);
    if (!pipeline_) sink_.reset();
    return pipeline_ != nullptr;
}

// The pipeline goes first: SRT's thread calls back into this writer until it is stopped.
void StreamWriter::stop() {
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
    if (!reaching) ++discarded_;
    return true;
}

// The stream's end reaches a receiver that is still there; one that is gone is no failure.
bool StreamWriter::finish() {
    if (pipeline_) pipeline_->finish();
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
