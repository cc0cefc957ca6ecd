#include "ofVideoFrameWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "ofGstSupport.h"
#include "ofVideoSource.h"

namespace {

// A finished encoder drains within this; anything longer means it is stuck.
constexpr GstClockTime kFinishLimit = 30 * GST_SECOND;

enum class Form { UNKNOWN, RAW, PNG_SEQUENCE, WEBM, MATROSKA, AVI };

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
    return Form::UNKNOWN;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string checkFolder(const std::string& path) {
    const std::string folder = folderOf(path);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "folder " + folder + " does not exist";
    if (access(folder.c_str(), W_OK) != 0) return "folder " + folder + " is not writable";
    return {};
}

class RawFrameWriter : public ofVideoFrameWriter {
  public:
    explicit RawFrameWriter(FILE* file) : file_(file) {}
    ~RawFrameWriter() override {
        if (file_) std::fclose(file_);
    }
    bool write(const ofPixels& frame) override {
        if (std::fwrite(frame.getData(), 1, frame.size(), file_) == frame.size()) return true;
        error_ = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    bool finish() override {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) error_ = std::string("cannot finish: ") + std::strerror(errno);
        return closed;
    }

  private:
    FILE* file_;
};

// appsrc ! videoconvert ! encoder ! file, fed from the recorder's own thread.
class EncodedFrameWriter : public ofVideoFrameWriter {
  public:
    ~EncodedFrameWriter() override {
        if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }

    bool start(const std::string& encoder, const std::string& path, int width, int height, int fps) {
        ofGstInit();
        gst_video_info_set_format(&info_, GST_VIDEO_FORMAT_RGB, static_cast<guint>(width), static_cast<guint>(height));
        GST_VIDEO_INFO_FPS_N(&info_) = fps;
        GST_VIDEO_INFO_FPS_D(&info_) = 1;
        fps_ = fps;
        const std::string description =
            "appsrc name=src format=time block=true max-bytes=" + std::to_string(4 * info_.size) +
            " ! videoconvert ! " + encoder + " name=out";
        GError* parseError = nullptr;
        pipeline_.reset(gst_parse_launch(description.c_str(), &parseError));
        if (parseError) {
            error_ = std::string("cannot build the encoder: ") + parseError->message;
            g_error_free(parseError);
            return false;
        }
        ofGstRef<GstElement> out(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"));
        g_object_set(out.get(), "location", path.c_str(), nullptr);
        source_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
        GstCaps* caps = gst_video_info_to_caps(&info_);
        gst_app_src_set_caps(GST_APP_SRC(source_.get()), caps);
        gst_caps_unref(caps);
        bus_.reset(gst_element_get_bus(pipeline_.get()));
        if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            error_ = "cannot start the encoder: " + busError();
            return false;
        }
        return true;
    }

    bool write(const ofPixels& frame) override {
        if (failed_ || !busError().empty()) return false;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info_.size, nullptr);
        copyRows(frame, buffer);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(frames_, GST_SECOND, static_cast<guint64>(fps_));
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, static_cast<guint64>(fps_));
        ++frames_;
        if (gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer) == GST_FLOW_OK) return true;
        error_ = "the encoder stopped: " + busError();
        return false;
    }

    bool finish() override {
        if (failed_ || !busError().empty()) {
            gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
            return false;
        }
        gst_app_src_end_of_stream(GST_APP_SRC(source_.get()));
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus_.get(), kFinishLimit, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        bool finished = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (!message) error_ = "the encoder did not finish in time";
        if (message && !finished) error_ = ofGstMessageReason(message);
        if (message) gst_message_unref(message);
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        return finished;
    }

  private:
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

    // The first error on the bus, "" while there is none.
    std::string busError() {
        if (!bus_) return {};
        GstMessage* message = gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR);
        if (!message) return {};
        std::string reason = ofGstMessageReason(message);
        gst_message_unref(message);
        error_ = reason;
        failed_ = true;
        return reason;
    }

    GstVideoInfo info_{};
    int fps_ = 1;
    guint64 frames_ = 0;
    bool failed_ = false;
    ofGstRef<GstElement> pipeline_;
    ofGstRef<GstElement> source_;
    ofGstRef<GstBus> bus_;
};

const char* encoderOf(Form form) {
    switch (form) {
    case Form::PNG_SEQUENCE: return "pngenc ! multifilesink";
    // Realtime deadline: the recorder must keep up with a live performance.
    case Form::WEBM: return "vp8enc deadline=1 cpu-used=4 target-bitrate=8000000 ! webmmux ! filesink";
    case Form::MATROSKA: return "vp8enc deadline=1 cpu-used=4 target-bitrate=8000000 ! matroskamux ! filesink";
    case Form::AVI: return "jpegenc quality=90 ! avimux ! filesink";
    case Form::RAW:
    case Form::UNKNOWN: break;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<ofVideoFrameWriter> ofOpenVideoFrameWriter(const std::string& path, int width, int height,
                                                            int fps, std::string* error) {
    if (width <= 0 || height <= 0 || fps <= 0) {
        *error = "cannot record " + std::to_string(width) + "x" + std::to_string(height) + " at " +
                 std::to_string(fps) + " fps: size and rate must be positive";
        return nullptr;
    }
    const Form form = formOf(path);
    if (form == Form::UNKNOWN) {
        *error = "cannot record to " + path +
                 ": unknown form; use .rgb, .webm, .mkv, .avi or a numbered PNG pattern such as frames/%05d.png";
        return nullptr;
    }
    if (std::string folder = checkFolder(path); !folder.empty()) {
        *error = "cannot record to " + path + ": " + folder;
        return nullptr;
    }
    if (form != Form::PNG_SEQUENCE) {
        // Opening the file now finds every other reason it cannot be written before anything starts.
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            *error = "cannot record to " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        if (form == Form::RAW) return std::make_unique<RawFrameWriter>(file);
        std::fclose(file);
    }
    auto writer = std::make_unique<EncodedFrameWriter>();
    if (!writer->start(encoderOf(form), path, width, height, fps)) {
        *error = "cannot record to " + path + ": " + writer->error();
        return nullptr;
    }
    return writer;
}
