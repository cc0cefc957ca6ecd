#include "ofVideoGrabber.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <optional>

#include "ofAppRunner.h"
#include "ofGstSupport.h"
#include "ofLog.h"
#include "ofVideoControls.h"
#include "ofVideoDevices.h"
#include "ofVideoGuards.h"
#include "ofVideoPipeline.h"
#include "ofVideoSettingsWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// A lost camera is looked for again this often; a waiting update() gives up on a source
// that delivers nothing for this long.
constexpr auto kCameraRetry = std::chrono::seconds(2);
constexpr auto kStallLimit = std::chrono::seconds(10);
constexpr GstClockTime kWaitSlice = 50 * GST_MSECOND;

constexpr const char* kOtherSources = "start with another source, e.g. --source test or --source FILE";

// A message's reason for the log: the guards' own sentences need no element name.
std::string reasonOf(GstMessage* message) {
    std::string text;
    return ofVideoGuardText(message, &text) ? text : ofGstMessageReason(message);
}

// A local file, not a URI or a pattern: its size is watched while it plays.
bool isLocalFile(const ofVideoSource& source) {
    return source.kind == ofVideoSource::RAW_FRAMES ||
           (source.kind == ofVideoSource::FILE && !ofVideoSource::namesUri(source.location));
}

long long fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Checks what can be checked before a pipeline exists; "" when the source may start.
std::string precheck(const ofVideoSource& source, int w, int h, int* firstIndex) {
    if (isLocalFile(source)) {
        const std::string problem = ofVideoFileProblem(source.location);
        if (!problem.empty()) return problem;
    }
    if (source.kind == ofVideoSource::RAW_FRAMES) {
        struct stat info {};
        if (stat(source.location.c_str(), &info) != 0) return std::string("cannot open: ") + std::strerror(errno);
        const long long frameBytes = 3LL * w * h;
        if (info.st_size == 0 || info.st_size % frameBytes != 0) {
            return "size " + std::to_string(info.st_size) + " bytes is not a whole number of " + std::to_string(w) +
                   "x" + std::to_string(h) + " RGB frames (" + std::to_string(frameBytes) + " bytes each)";
        }
    }
    if (source.kind == ofVideoSource::IMAGE_SEQUENCE) {
        *firstIndex = ofFindFirstSequenceIndex(source.location, 1000);
        if (*firstIndex < 0) return "no file matches the pattern (numbers 0 to 1000 tried)";
        const std::string first = ofVideoSource::formatFrameName(source.location, *firstIndex);
        const std::string problem = ofVideoFileProblem(first);
        if (!problem.empty()) return first + ": " + problem;
    }
    return {};
}

} // namespace

struct ofVideoGrabber::Impl {
    // Running: frames flow. Lost: a camera failed and is looked for again. Stopped: the source
    // failed or ended for good; the last picture stays.
    enum class State { Closed, Running, Lost, Stopped };

    int deviceId = 0;
    int fps = 60;
    std::optional<ofVideoSource> chosenSource;
    bool everyFrame = false;
    ofVideoAspect aspect = OF_VIDEO_ASPECT_STRETCH;

    ofVideoSource source;
    int width = 0;
    int height = 0;
    int firstIndex = 0;
    State state = State::Closed;
    bool initialized = false;
    bool hadFrame = false;
    bool warned = false; // once per opening of the source
    bool frameNew = false;
    double waitMilliseconds = 0; // the last update's wait for a frame (delivering every frame)
    bool finished = false;
    bool failed = false;         // it failed, rather than ended
    bool noVideoStream = false;  // what it holds could not be linked to the picture's chain
    long framesSinceStart = 0;   // since it was started or last went back to its start
    long long startSize = -1;    // of a local file, to notice it shrinking
    Clock::time_point nextRetry;
    Clock::time_point attemptStarted;

    ofGstRef<GstElement> pipeline;
    ofGstRef<GstElement> sink;
    ofGstRef<GstBus> bus;
    ofPixels pixels;
    GstCaps* frameCaps = nullptr; // of the last frame taken in, described by frameInfo
    GstVideoInfo frameInfo{};

    ofVideoControlSet controls;
    ofVideoDeviceWatch deviceWatch; // runs while a camera is lost
    ofVideoSettingsWindow settingsWindow;
    int overlay = -1;

    ~Impl() {
        closeSettings();
        stopPipeline();
        gst_caps_replace(&frameCaps, nullptr);
    }

    ofVideoPipelineRequest request() const {
        ofVideoPipelineRequest r;
        r.source = source;
        r.width = width;
        r.height = height;
        r.fps = fps;
        r.everyFrame = everyFrame;
        r.firstIndex = firstIndex;
        r.aspect = aspect;
        return r;
    }

    bool startPipeline(std::string* reason) {
        GstElement* camera = nullptr;
        if (source.kind == ofVideoSource::CAMERA) {
            camera = deviceWatch.createElement(source.device, reason);
            if (!camera) return false;
        }
        GstElement* built = ofVideoPipelineBuild(request(), camera, reason);
        if (!built) return false;
        pipeline.reset(built);
        sink.reset(gst_bin_get_by_name(GST_BIN(built), "sink"));
        bus.reset(gst_element_get_bus(built));
        if (gst_element_set_state(built, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            *reason = takeBusError("cannot start");
            stopPipeline();
            return false;
        }
        controls.attach(built);
        warned = noVideoStream = false;
        framesSinceStart = 0;
        startSize = isLocalFile(source) ? fileSize(source.location) : -1;
        if (source.kind == ofVideoSource::FILE && startSize >= 0) {
            const std::string cut = ofVideoFileCutShort(source.location);
            if (!cut.empty()) warn(cut);
        }
        return true;
    }

    void stopPipeline() {
        controls.detach();
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        bus.reset();
        sink.reset();
        pipeline.reset();
    }

    // The first error waiting on the bus, for a start that failed at once.
    std::string takeBusError(const std::string& fallback) {
        GstMessage* message = bus ? gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR) : nullptr;
        if (!message) return fallback;
        std::string reason = reasonOf(message);
        gst_message_unref(message);
        return reason;
    }

    bool setup(int w, int h) {
        stop();
        source = chosenSource ? *chosenSource : ofVideoSource::camera(deviceId);
        if (w <= 0 || h <= 0) {
            ofLogError() << source.describe() << ": cannot open at " << w << "x" << h << ", the size must be positive";
            return false;
        }
        width = w;
        height = h;
        pixels.allocate(w, h, OF_PIXELS_RGB);
        if (source.kind == ofVideoSource::NONE) { // open, and never a frame of its own
            initialized = true;
            return true;
        }
        std::string reason = precheck(source, w, h, &firstIndex);
        if (reason.empty() && startPipeline(&reason)) {
            state = State::Running;
            initialized = true;
            return true;
        }
        if (source.kind == ofVideoSource::CAMERA) {
            ofLogError() << source.describe() << ": " << reason << "; will keep looking for it; " << kOtherSources;
            state = State::Lost;
            nextRetry = Clock::now() + kCameraRetry;
            deviceWatch.start();
        } else {
            // A headless run ends on it: "running on" would not be true.
            if (everyFrame)
                ofLogError() << source.describe() << " could not start: " << reason;
            else
                ofLogError() << source.describe() << ": " << reason << "; running on without frames";
            state = State::Stopped;
            finished = everyFrame;
            failed = true;
        }
        return false;
    }

    void stop() {
        closeSettings();
        stopPipeline();
        deviceWatch.stop();
        state = State::Closed;
        initialized = hadFrame = frameNew = finished = failed = false;
    }

    void update() {
        frameNew = false;
        if (state == State::Lost) retryCamera();
        if (!pipeline) return;
        if (everyFrame) {
            const Clock::time_point from = Clock::now();
            waitForFrame();
            waitMilliseconds = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
            return;
        }
        takeWaitingSample();
        readBus();
    }

    void takeWaitingSample() {
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 0)) takeSample(sample);
    }

    void waitForFrame() {
        const Clock::time_point deadline = Clock::now() + kStallLimit;
        while (pipeline) {
            if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), kWaitSlice)) {
                takeSample(sample);
                readWarnings();
                return;
            }
            readBus(); // an error that ended the stream comes before the end itself
            if (pipeline && gst_app_sink_is_eos(GST_APP_SINK(sink.get()))) {
                if (endedBadly()) return;
                reportEarlyEnd("the last picture stays");
                finished = true;
                return;
            }
            if (Clock::now() > deadline) {
                fail("no frame for " + std::to_string(kStallLimit.count()) + " s");
            }
        }
    }

    // The caps rarely change: parse them only when they do.
    bool readFormat(GstCaps* caps) {
        if (!caps) return false;
        if (frameCaps && (caps == frameCaps || gst_caps_is_equal(caps, frameCaps))) return true;
        gst_caps_replace(&frameCaps, nullptr);
        if (!gst_video_info_from_caps(&frameInfo, caps) || frameInfo.width != width || frameInfo.height != height ||
            GST_VIDEO_INFO_FORMAT(&frameInfo) != GST_VIDEO_FORMAT_RGB) {
            return false;
        }
        gst_caps_replace(&frameCaps, caps);
        return true;
    }

    void takeSample(GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoFrame frame;
        if (buffer && readFormat(gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &frameInfo, buffer, GST_MAP_READ)) {
            pixels.setFromPaddedRows(static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), width,
                                     height, OF_PIXELS_RGB, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
            gst_video_frame_unmap(&frame);
            frameNew = true;
            ++framesSinceStart;
            if (state == State::Lost) {
                ofLogNotice() << source.describe() << " is back";
                deviceWatch.stop();
            }
            state = State::Running;
            initialized = hadFrame = true;
        }
        gst_sample_unref(sample);
    }

    void readBus() {
        while (pipeline) {
            GstMessage* message = gst_bus_pop_filtered(
                bus.get(), GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS));
            if (!message) return;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                fail(reasonOf(message));
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
                takeWarning(message);
            } else {
                reachedEnd();
            }
            gst_message_unref(message);
        }
    }

    // Warnings between frames of a headless run, so they show near where they happen. An
    // error or the end stays on the bus for after the frames queued before it (a filtered
    // pop would throw it away).
    void readWarnings() {
        while (pipeline) {
            GstMessage* next = gst_bus_peek(bus.get());
            if (!next) return;
            const GstMessageType type = GST_MESSAGE_TYPE(next);
            gst_message_unref(next);
            if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) return;
            GstMessage* message = gst_bus_pop(bus.get());
            if (type == GST_MESSAGE_WARNING) takeWarning(message);
            gst_message_unref(message);
        }
    }

    void takeWarning(GstMessage* message) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_warning(message, &error, &debug);
        // The parser could not link the file's first stream to the picture's chain: it is
        // not video (an audio-only file). The failure that follows says so.
        const bool unlinked = error && g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_DELAYED_LINK);
        g_clear_error(&error);
        g_free(debug);
        if (unlinked) {
            noVideoStream = true;
            return;
        }
        warn(reasonOf(message));
    }

    // An end that is a failure: no picture at all since the start, or a file that shrank
    // while it played. Reported by fail(); true then.
    bool endedBadly() {
        if (framesSinceStart == 0) {
            fail(hadFrame ? "no picture since it went back to its start" : "it ended without a single picture");
            return true;
        }
        const long long size = startSize >= 0 ? fileSize(source.location) : -1;
        if (startSize >= 0 && size < startSize) {
            fail("it shrank from " + std::to_string(startSize) + " to " + std::to_string(std::max(size, 0LL)) +
                 " bytes while playing");
            return true;
        }
        return false;
    }

    void reachedEnd() {
        if (everyFrame) return; // the sink reports the end once its last frame is taken in
        if (endedBadly()) return;
        if (ofVideoSourceHasEnd(source.kind)) { // an image sequence loops by itself
            reportEarlyEnd("playing again from the start");
            framesSinceStart = 0;
            if (!gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                                         GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0)) {
                fail("cannot go back to the start to loop");
            }
            return;
        }
        fail("the stream ended");
    }

    // Logs only a change of state: a camera failing again while it is looked for stays quiet.
    void fail(std::string reason) {
        if (!frameNew) takeWaitingSample(); // the last frame before the failure is the one that stays
        stopPipeline();
        if (!hadFrame && noVideoStream) reason = "it holds no video stream";
        if (source.kind == ofVideoSource::CAMERA) {
            if (state == State::Running) {
                ofLogError() << source.describe() << " failed: " << reason << "; looking for it again every "
                             << kCameraRetry.count() << " s";
            }
            state = State::Lost;
            nextRetry = Clock::now() + kCameraRetry;
            deviceWatch.start();
            return;
        }
        if (state == State::Running && everyFrame && !hadFrame) {
            ofLogError() << source.describe() << " could not start: " << reason;
        } else if (state == State::Running) {
            ofLogError() << source.describe() << " failed: " << reason
                         << (hadFrame ? "; the last picture stays" : "; running on without frames");
        }
        state = State::Stopped;
        finished = everyFrame;
        failed = true;
    }

    // Warnings (damaged frames that a decoder skips, mostly) do not stop the source; saying so
    // once per opening is enough.
    void warn(const std::string& reason) {
        if (warned) return;
        warned = true;
        ofLogWarning() << source.describe() << ": " << reason << "; going on";
    }

    // A file cut short (an interrupted copy or download) ends cleanly before the length its
    // header gives; the performer should know why the clip is shorter than expected.
    void reportEarlyEnd(const char* consequence) {
        if (warned || source.kind != ofVideoSource::FILE) return;
        gint64 position = 0;
        gint64 duration = 0;
        if (!gst_element_query_position(pipeline.get(), GST_FORMAT_TIME, &position) ||
            !gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration)) {
            return;
        }
        const gint64 tolerance = std::max<gint64>(duration / 10, 100 * GST_MSECOND);
        if (duration <= 0 || position + tolerance >= duration) return;
        warned = true;
        ofLogWarning() << source.describe() << " ends at " << seconds(position) << " s of its " << seconds(duration)
                       << " s: it is cut short or damaged; " << consequence;
    }

    static std::string seconds(gint64 time) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(time) / GST_SECOND);
        return text;
    }

    // A camera may take a while to deliver its first frame after opening: an attempt that has
    // not failed is given up only after the stall limit.
    void retryCamera() {
        const Clock::time_point now = Clock::now();
        if (now < nextRetry || (pipeline && now < attemptStarted + kStallLimit)) return;
        nextRetry = now + kCameraRetry;
        attemptStarted = now;
        std::string reason;
        stopPipeline();
        startPipeline(&reason); // stays Lost until a frame arrives
    }

    void toggleSettings() {
        if (!pipeline || controls.empty()) return;
        if (overlay >= 0 && settingsWindow.isOpen()) {
            closeSettings();
            return;
        }
        settingsWindow.setOpen(true);
        if (overlay < 0) overlay = ofAddOverlay([this] { settingsWindow.draw(source.describe(), controls); });
    }

    void closeSettings() {
        if (overlay >= 0) ofRemoveOverlay(overlay);
        overlay = -1;
        settingsWindow.setOpen(false);
    }
};

ofVideoGrabber::ofVideoGrabber() : impl_(std::make_unique<Impl>()) {}
ofVideoGrabber::~ofVideoGrabber() = default;

std::vector<ofVideoDevice> ofVideoGrabber::listDevices() const { return ofListVideoDevices(); }
void ofVideoGrabber::setDeviceID(int id) { impl_->deviceId = id; }
void ofVideoGrabber::setDesiredFrameRate(int fps) { impl_->fps = fps > 0 ? fps : 60; }
void ofVideoGrabber::setSource(const ofVideoSource& source) { impl_->chosenSource = source; }
void ofVideoGrabber::setDeliverEveryFrame(bool every) { impl_->everyFrame = every; }
void ofVideoGrabber::setSourceAspect(ofVideoAspect aspect) { impl_->aspect = aspect; }
bool ofVideoGrabber::setup(int w, int h) { return impl_->setup(w, h); }
void ofVideoGrabber::close() { impl_->stop(); }
void ofVideoGrabber::update() { impl_->update(); }
bool ofVideoGrabber::isFrameNew() const { return impl_->frameNew; }
double ofVideoGrabber::lastWaitMilliseconds() const { return impl_->waitMilliseconds; }
const ofPixels& ofVideoGrabber::getPixels() const { return impl_->pixels; }
ofPixels& ofVideoGrabber::getPixels() { return impl_->pixels; }
bool ofVideoGrabber::isInitialized() const { return impl_->initialized; }
bool ofVideoGrabber::isFinished() const { return impl_->finished; }
bool ofVideoGrabber::hasFailed() const { return impl_->failed; }
int ofVideoGrabber::getWidth() const { return impl_->width; }
int ofVideoGrabber::getHeight() const { return impl_->height; }
ofFrameRate ofVideoGrabber::getFrameRate() const {
    if (!impl_->frameCaps) return ofFrameRate(0, 1);
    return ofFrameRate(GST_VIDEO_INFO_FPS_N(&impl_->frameInfo), GST_VIDEO_INFO_FPS_D(&impl_->frameInfo));
}
void ofVideoGrabber::videoSettings() { impl_->toggleSettings(); }
bool ofVideoGrabber::isSettingsOpen() const { return impl_->overlay >= 0 && impl_->settingsWindow.isOpen(); }
std::vector<ofVideoControl> ofVideoGrabber::getControls() const {
    return impl_->pipeline ? impl_->controls.list() : std::vector<ofVideoControl>{};
}
bool ofVideoGrabber::setControl(const std::string& name, int value) {
    return impl_->pipeline && impl_->controls.set(name, value);
}
