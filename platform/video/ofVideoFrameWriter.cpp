#include "ofVideoFrameWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <mutex>
#include <optional>

#include "ofFileReplace.h"
#include "ofRepeatableContainer.h"
#include "ofGstSupport.h"
#include "ofNumberText.h"
#include "ofVideoSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// A finished encoder drains within this; anything longer means it is stuck.
constexpr auto kFinishLimit = std::chrono::seconds(20);
// An encoder that takes no frame for this long is stuck (a hung disk, a blocked network).
constexpr auto kStallLimit = std::chrono::seconds(10);
// Frames queued in front of the encoder, at most.
constexpr guint64 kQueuedFrames = 4;

enum class Form { UNKNOWN, RAW, PNG_SEQUENCE, WEBM, MATROSKA, AVI, MP4 };

std::string lowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

Form formOf(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (ofVideoSource::hasFramePattern(path)) return extension == "png" ? Form::PNG_SEQUENCE : Form::UNKNOWN;
    if (extension == "rgb") return Form::RAW;
    if (extension == "webm") return Form::WEBM;
    if (extension == "mkv") return Form::MATROSKA;
    if (extension == "avi") return Form::AVI;
    if (extension == "mp4") return Form::MP4;
    return Form::UNKNOWN;
}

// How a form is encoded after "appsrc ! videoconvert ! ": the picture's encoder, the muxer
// (empty: the encoder writes the files itself, as "out") and the sound's encoder (none: the
// form carries no sound).
struct Encoding {
    const char* video = nullptr;
    const char* muxer = "";
    const char* sound = nullptr;
};

Encoding encodingOf(Form form) {
    switch (form) {
    case Form::PNG_SEQUENCE: return {"pngenc ! multifilesink name=out"};
    // Realtime deadline: the recorder must keep up with a live performance.
    case Form::WEBM: return {"vp8enc deadline=1 cpu-used=4 target-bitrate=8000000", "webmmux", "opusenc bitrate=128000"};
    case Form::MATROSKA: return {"vp8enc deadline=1 cpu-used=4 target-bitrate=8000000", "matroskamux", "opusenc bitrate=128000"};
    case Form::AVI: return {"jpegenc quality=90", "avimux"};
    // Constant quality rather than a bitrate: feedback noise needs many bits, a still picture
    // few. Fragments of one second keep every finished second playable if the take is cut off.
    // The encoder holds few pictures (five of look-ahead, threads on slices of one picture, not
    // a picture each): at 1280 x 720 the frames in flight took 100 MB and, at the end of a take,
    // seconds to encode.
    case Form::MP4:
        return {"video/x-raw,format=I420 ! x264enc speed-preset=veryfast pass=qual quantizer=18 bitrate=100000 "
                "key-int-max=120 bframes=0 rc-lookahead=5 sync-lookahead=0 sliced-threads=true ! "
                "video/x-h264,profile=high",
                "mp4mux fragment-duration=1000", "avenc_aac bitrate=192000"};
    case Form::RAW:
    case Form::UNKNOWN: break;
    }
    return {};
}

// The chain after "appsrc ! videoconvert ! ", ending in the element named "out" that takes the
// file's location; with sound, a second appsrc named "sound" into the muxer. The muxer waits
// for both streams, so the picture's queue holds seconds of encoded frames while late sound
// (a live input's latency) catches up.
std::string tailOf(Form form, const ofVideoRecordSound& sound, bool repeatable = false) {
    Encoding encoding = encodingOf(form);
    if (!encoding.video) return {};
    // libvpx picks its speed by the time each frame takes when cpu-used is positive; a
    // negative one is that speed, fixed, so the same frames give the same bytes.
    if (repeatable && (form == Form::WEBM || form == Form::MATROSKA)) {
        encoding.video = "vp8enc deadline=1 cpu-used=-4 target-bitrate=8000000";
    }
    if (*encoding.muxer == '\0') return encoding.video;
    if (!sound.any() || !encoding.sound) {
        return std::string(encoding.video) + " ! " + encoding.muxer + " ! filesink name=out";
    }
    const std::string deepQueue = "queue max-size-buffers=0 max-size-bytes=0 max-size-time=4000000000";
    return std::string(encoding.video) + " ! " + deepQueue + " ! " + encoding.muxer +
           " name=mux ! filesink name=out appsrc name=sound format=time block=false "
           "caps=\"audio/x-raw,format=F32LE,layout=interleaved,rate=" +
           std::to_string(sound.rate) + ",channels=" + std::to_string(sound.channels) + "\" ! audioconvert ! " +
           encoding.sound + " ! " + deepQueue + " ! mux.";
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string checkFolder(const std::string& path) {
    const std::string folder = folderOf(path);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "folder " + folder + " does not exist";
    if (access(folder.c_str(), W_OK) != 0) return "folder " + folder + " is not writable";
    return {};
}

// The file of the lowest number of the pattern that exists in its folder, "" when none does.
std::string firstFileOfPattern(const std::string& pattern) {
    const std::string folder = folderOf(pattern);
    const std::string namePattern = nameOf(pattern);
    const size_t percent = namePattern.find('%');
    const size_t d = namePattern.find('d', percent);
    if (percent == std::string::npos || d == std::string::npos) return {};
    const std::string prefix = namePattern.substr(0, percent);
    const std::string suffix = namePattern.substr(d + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    long first = -1;
    std::string firstName;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        long number = 0;
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
            !ofParseNumber(digits, &number))
            continue;
        if (ofVideoSource::formatFrameName(namePattern, static_cast<int>(number)) != name) continue;
        if (first < 0 || number < first) {
            first = number;
            firstName = name;
        }
    }
    closedir(dir);
    return first < 0 ? std::string() : (folder == "." && pattern.find('/') == std::string::npos ? firstName
                                                                                                 : folder + "/" + firstName);
}

// The writer's words for a failure on the bus: the system's own for a full disk.
std::string causeOf(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string cause;
    if (error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) {
        cause = std::strerror(ENOSPC);
    } else {
        cause = ofGstMessageReason(message);
    }
    if (error) g_error_free(error);
    g_free(debug);
    return cause;
}

// The file a take is written to: the platform's file replacement (a temporary file beside the
// target, renamed over it when the take is finished), with what a take cut short keeps.
class TakeFile {
  public:
    // Creates the temporary file; false with the reason otherwise. A take gets the mode any new
    // file would.
    bool create(const std::string& path, std::string* error) { return file_.create(path, 0666, error); }

    const std::string& temp() const { return file_.temporary(); }
    // The open descriptor for a writer that writes it itself; taken over by the caller.
    int takeDescriptor() { return file_.takeDescriptor(); }
    void closeDescriptor() {
        const int fd = file_.takeDescriptor();
        if (fd >= 0) ::close(fd);
    }

    // A whole take replaces the target, on the disk before its name does.
    bool commit(std::string* error, std::string* keptAt) {
        std::string problem;
        if (!file_.commit(&problem)) {
            *error = "cannot finish the take: " + problem;
            *keptAt = file_.keep();
            return false;
        }
        *keptAt = file_.target();
        return true;
    }

    // A take cut short: its frames take the target's name unless that would replace an older
    // file; a take without frames is removed.
    void salvage(bool hasFrames, std::string* keptAt) {
        keptAt->clear();
        if (!hasFrames) return; // the replacement removes it
        const std::string temp = file_.keep();
        if (!file_.targetExisted() && rename(temp.c_str(), file_.target().c_str()) == 0) {
            *keptAt = file_.target();
        } else {
            *keptAt = temp;
        }
    }

  private:
    ofFileReplacement file_;
};

class RawFrameWriter : public ofVideoFrameWriter {
  public:
    RawFrameWriter(std::unique_ptr<TakeFile> file, FILE* stream, size_t frameBytes)
        : file_(std::move(file)), stream_(stream), frameBytes_(frameBytes) {}
    ~RawFrameWriter() override {
        if (stream_) std::fclose(stream_);
    }

    bool write(const ofPixels& frame, uint64_t /*time*/, uint64_t /*duration*/) override {
        if (failed_) return false;
        if (std::fwrite(frame.getData(), 1, frame.size(), stream_) == frame.size()) return true;
        failed_ = true;
        error_ = std::strerror(errno);
        return false;
    }

    bool finish() override {
        if (!failed_ && std::fflush(stream_) != 0) {
            failed_ = true;
            error_ = std::strerror(errno);
        }
        if (failed_) {
            // What reached the disk, cut back to whole frames.
            struct stat info {};
            const off_t whole = fstat(fileno(stream_), &info) == 0
                                    ? info.st_size / static_cast<off_t>(frameBytes_) * static_cast<off_t>(frameBytes_)
                                    : 0;
            if (ftruncate(fileno(stream_), whole) != 0) {} // a failed cut leaves a partial last frame
            std::fclose(stream_);
            stream_ = nullptr;
            file_->salvage(whole > 0, &keptAt_);
            return false;
        }
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!closed) {
            error_ = std::strerror(errno);
            file_->salvage(false, &keptAt_);
            return false;
        }
        return file_->commit(&error_, &keptAt_);
    }

  private:
    std::unique_ptr<TakeFile> file_;
    FILE* stream_;
    size_t frameBytes_;
    bool failed_ = false;
};

// appsrc ! videoconvert ! tail, fed from the recorder's own thread. The bus is watched from
// GStreamer's threads, so an error wakes a writer waiting for room at once.
class PipelineWriter : public ofVideoFrameWriter {
  public:
    ~PipelineWriter() override { stop(); }

    // `location`: set on the element named "out" when not empty.
    bool start(const std::string& tail, const std::string& location, int width, int height, ofFrameRate rate,
               const std::function<void(void*)>& prepare = {}, const ofVideoRecordSound& sound = {}) {
        ofGstInit();
        gst_video_info_set_format(&info_, GST_VIDEO_FORMAT_RGB, static_cast<guint>(width),
                                  static_cast<guint>(height));
        GST_VIDEO_INFO_FPS_N(&info_) = rate.numerator;
        GST_VIDEO_INFO_FPS_D(&info_) = rate.denominator;
        maxBytes_ = kQueuedFrames * info_.size;
        const std::string description = "appsrc name=src format=time block=false min-percent=50 max-bytes=" +
                                        std::to_string(maxBytes_) + " ! videoconvert ! " + tail;
        GError* parseError = nullptr;
        pipeline_.reset(gst_parse_launch(description.c_str(), &parseError));
        if (parseError) {
            error_ = std::string("cannot build the encoder: ") + parseError->message;
            g_error_free(parseError);
            pipeline_.reset();
            return false;
        }
        if (!location.empty()) {
            ofGstRef<GstElement> out(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"));
            if (out) g_object_set(out.get(), "location", location.c_str(), nullptr);
        }
        source_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
        sound_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sound"));
        if (sound_) soundFormat_ = sound;
        GstCaps* caps = gst_video_info_to_caps(&info_);
        gst_app_src_set_caps(GST_APP_SRC(source_.get()), caps);
        gst_caps_unref(caps);
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = [](GstAppSrc*, guint, gpointer self) { static_cast<PipelineWriter*>(self)->wake(); };
        gst_app_src_set_callbacks(GST_APP_SRC(source_.get()), &callbacks, this, nullptr);
        bus_.reset(gst_element_get_bus(pipeline_.get()));
        gst_bus_set_sync_handler(bus_.get(), onBusMessage, this, nullptr);
        if (prepare) prepare(pipeline_.get());
        if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = "cannot start the encoder: " + (busError_.empty() ? std::string("unknown reason") : busError_);
            return false;
        }
        return true;
    }

    void setFile(std::unique_ptr<TakeFile> file) { file_ = std::move(file); }
    void setRepeatable(bool repeatable) { repeatable_ = repeatable; }

    bool hasSound() const override { return static_cast<bool>(sound_); }

    bool writeSound(const float* samples, size_t frames, uint64_t time) override {
        if (!sound_ || soundEnded_ || frames == 0) return true;
        if (failed()) {
            error_ = currentError();
            return false;
        }
        const size_t bytes = frames * static_cast<size_t>(soundFormat_.channels) * sizeof(float);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, samples, bytes);
        GST_BUFFER_PTS(buffer) = time;
        GST_BUFFER_DURATION(buffer) =
            gst_util_uint64_scale(frames, GST_SECOND, static_cast<guint64>(soundFormat_.rate));
        if (gst_app_src_push_buffer(GST_APP_SRC(sound_.get()), buffer) != GST_FLOW_OK) {
            return fail("the sound encoder stopped");
        }
        return true;
    }

    void endSound() override {
        if (!sound_ || soundEnded_) return;
        soundEnded_ = true;
        gst_app_src_end_of_stream(GST_APP_SRC(sound_.get()));
    }
    void setImageSequence(const std::string& pattern) { pattern_ = pattern; }

    bool write(const ofPixels& frame, uint64_t time, uint64_t duration) override {
        if (!waitForRoom()) return false;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info_.size, nullptr);
        copyRows(frame, buffer);
        GST_BUFFER_PTS(buffer) = time;
        GST_BUFFER_DURATION(buffer) = duration;
        if (gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer) != GST_FLOW_OK) {
            return fail("the encoder stopped");
        }
        ++frames_;
        return true;
    }

    bool finish() override {
        bool finished = !failed();
        if (finished) {
            endSound();
            gst_app_src_end_of_stream(GST_APP_SRC(source_.get()));
            std::unique_lock<std::mutex> lock(mutex_);
            const bool ended = changed_.wait_for(lock, kFinishLimit, [this] { return ended_ || !busError_.empty(); });
            lock.unlock();
            if (!ended) fail("the encoder did not finish within " + std::to_string(kFinishLimit.count()) + " s");
            finished = !failed();
        }
        stop();
        if (finished && file_ && repeatable_) {
            std::string problem;
            if (!ofMakeContainerRepeatable(file_->temp(), &problem)) {
                error_ = "cannot finish the take: " + problem;
                file_->salvage(frames_ > 0, &keptAt_);
                return false;
            }
        }
        if (finished && file_) return file_->commit(&error_, &keptAt_);
        if (finished) {
            keptAt_ = pattern_;
            return true;
        }
        error_ = currentError();
        if (file_) file_->salvage(frames_ > 0, &keptAt_);
        if (!pattern_.empty()) keepWholeImages();
        return false;
    }

  private:
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<PipelineWriter*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const std::string cause = causeOf(message);
            std::lock_guard<std::mutex> lock(self->mutex_);
            if (self->busError_.empty()) self->busError_ = cause;
            self->changed_.notify_all();
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->ended_ = true;
            self->changed_.notify_all();
        }
        // Nobody pops this bus: kept messages would pile up for the whole take.
        return GST_BUS_DROP;
    }

    void wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }

    bool failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !busError_.empty();
    }

    std::string currentError() {
        std::lock_guard<std::mutex> lock(mutex_);
        return busError_;
    }

    bool fail(const std::string& fallback) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (busError_.empty()) busError_ = fallback;
        error_ = busError_;
        return false;
    }

    // Waits while the queue in front of the encoder is full: until it has room, the bus reports
    // an error, or the encoder has taken nothing for the stall limit.
    bool waitForRoom() {
        GstAppSrc* source = GST_APP_SRC(source_.get());
        std::unique_lock<std::mutex> lock(mutex_);
        guint64 level = gst_app_src_get_current_level_bytes(source);
        Clock::time_point progress = Clock::now();
        while (busError_.empty() && level >= maxBytes_) {
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            const guint64 now = gst_app_src_get_current_level_bytes(source);
            if (now < level) progress = Clock::now();
            level = now;
            if (Clock::now() - progress > kStallLimit) {
                busError_ = "the encoder took no frame for " + std::to_string(kStallLimit.count()) + " s";
            }
        }
        if (busError_.empty()) return true;
        error_ = busError_;
        return false;
    }

    void stop() {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
        bus_.reset();
        source_.reset();
        sound_.reset();
        pipeline_.reset();
    }

    // A sequence cut short keeps its whole images: one that ends before its last chunk is removed.
    void keepWholeImages() {
        keptAt_.clear();
        for (guint64 i = 0; i < frames_; ++i) {
            const std::string name = ofVideoSource::formatFrameName(pattern_, static_cast<int>(i));
            if (isWholePng(name)) {
                keptAt_ = pattern_;
                continue;
            }
            unlink(name.c_str());
        }
    }

    static bool isWholePng(const std::string& name) {
        static const unsigned char iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        FILE* file = std::fopen(name.c_str(), "rb");
        if (!file) return false;
        unsigned char tail[sizeof iend] = {};
        const bool whole = std::fseek(file, -static_cast<long>(sizeof iend), SEEK_END) == 0 &&
                           std::fread(tail, 1, sizeof tail, file) == sizeof tail &&
                           std::memcmp(tail, iend, sizeof iend) == 0;
        std::fclose(file);
        return whole;
    }

    // GStreamer pads RGB rows to 4 bytes; ofPixels rows are packed.
    void copyRows(const ofPixels& frame, GstBuffer* buffer) const {
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        const size_t rowBytes = static_cast<size_t>(frame.getWidth()) * 3;
        const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info_, 0));
        for (int y = 0; y < frame.getHeight(); ++y) {
            std::memcpy(map.data + y * stride, frame.getData() + y * rowBytes, rowBytes);
            std::memset(map.data + y * stride + rowBytes, 0, stride - rowBytes);
        }
        gst_buffer_unmap(buffer, &map);
    }

    GstVideoInfo info_{};
    guint64 maxBytes_ = 0;
    guint64 frames_ = 0;
    std::unique_ptr<TakeFile> file_;
    std::string pattern_;
    ofGstRef<GstElement> pipeline_;
    ofGstRef<GstElement> source_;
    ofGstRef<GstElement> sound_; // the sound's appsrc, when the file carries sound
    ofVideoRecordSound soundFormat_;
    bool soundEnded_ = false;
    bool repeatable_ = false;
    ofGstRef<GstBus> bus_;

    // Shared with GStreamer's threads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string busError_;
    bool ended_ = false;
};

bool checkSize(int width, int height, ofFrameRate rate, std::string* error) {
    if (width > 0 && height > 0 && rate.isValid()) return true;
    *error = "cannot record " + std::to_string(width) + "x" + std::to_string(height) + " at " +
             std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator) +
             " fps: size and rate must be positive";
    return false;
}

} // namespace

std::string ofCheckVideoRecordPath(const std::string& path) {
    const Form form = formOf(path);
    if (form == Form::UNKNOWN) {
        return "unknown form; use .rgb, .webm, .mkv, .avi, .mp4 or a numbered PNG pattern such as frames/%05d.png";
    }
    if (std::string folder = checkFolder(path); !folder.empty()) return folder;
    if (form == Form::PNG_SEQUENCE) {
        const std::string existing = firstFileOfPattern(path);
        if (!existing.empty()) {
            return existing + " already exists; record the sequence into a folder without files of this pattern";
        }
        return {};
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return "it exists and is not a regular file";
    return {};
}

// The WebM, AVI and MP4 muxers take no picture under 16 x 16; x264's 4:2:0 needs even sides.
std::string ofCheckVideoRecordSize(const std::string& path, int width, int height) {
    const Form form = formOf(path);
    const bool smallest = form == Form::WEBM || form == Form::AVI || form == Form::MP4;
    const bool even = form == Form::MP4;
    if ((smallest && (width < 16 || height < 16)) || (even && (width % 2 != 0 || height % 2 != 0))) {
        const std::string extension = path.substr(path.rfind('.'));
        return extension + " takes pictures from 16x16" + (even ? " with an even width and height" : "") +
               ", not " + std::to_string(width) + "x" + std::to_string(height) +
               " (.rgb, .mkv and PNG sequences take any size)";
    }
    return {};
}

bool ofVideoRecordTakesSound(const std::string& path) { return encodingOf(formOf(path)).sound != nullptr; }

std::unique_ptr<ofVideoFrameWriter> ofOpenVideoFrameWriter(const std::string& path, int width, int height,
                                                            ofFrameRate rate, std::string* error,
                                                            const ofVideoRecordOptions& options) {
    if (!checkSize(width, height, rate, error)) return nullptr;
    if (std::string reason = ofCheckVideoRecordPath(path); !reason.empty()) {
        *error = "cannot record to " + path + ": " + reason;
        return nullptr;
    }
    if (std::string reason = ofCheckVideoRecordSize(path, width, height); !reason.empty()) {
        *error = "cannot record to " + path + ": " + reason;
        return nullptr;
    }
    const Form form = formOf(path);
    if (form == Form::PNG_SEQUENCE) {
        auto writer = std::make_unique<PipelineWriter>();
        writer->setImageSequence(path);
        if (!writer->start(tailOf(form, {}), path, width, height, rate)) {
            *error = "cannot record to " + path + ": " + writer->error();
            return nullptr;
        }
        return writer;
    }
    // Creating the temporary file now finds every other reason it cannot be written.
    auto file = std::make_unique<TakeFile>();
    std::string reason;
    if (!file->create(path, &reason)) {
        *error = "cannot record to " + path + ": " + reason;
        return nullptr;
    }
    if (form == Form::RAW) {
        FILE* stream = fdopen(file->takeDescriptor(), "wb");
        if (!stream) {
            *error = "cannot record to " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        return std::make_unique<RawFrameWriter>(std::move(file), stream, static_cast<size_t>(width) * height * 3);
    }
    file->closeDescriptor();
    const std::string temp = file->temp();
    auto writer = std::make_unique<PipelineWriter>();
    writer->setFile(std::move(file));
    writer->setRepeatable(options.repeatable);
    if (!writer->start(tailOf(form, options.sound, options.repeatable), temp, width, height, rate, {}, options.sound)) {
        *error = "cannot record to " + path + ": " + writer->error();
        return nullptr;
    }
    return writer;
}

std::unique_ptr<ofVideoFrameWriter> ofOpenVideoPipelineWriter(const std::string& tail, int width, int height,
                                                               ofFrameRate rate, std::string* error,
                                                               const std::function<void(void* pipeline)>& prepare) {
    if (!checkSize(width, height, rate, error)) return nullptr;
    auto writer = std::make_unique<PipelineWriter>();
    if (!writer->start(tail, "", width, height, rate, prepare)) {
        *error = writer->error();
        return nullptr;
    }
    return writer;
}
