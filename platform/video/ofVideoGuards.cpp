#include "ofVideoGuards.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

constexpr const char* kGuardName = "guard";

// PNG's chunk checksum (ISO 3309 / ITU-T V.42, as zlib computes it).
uint32_t crc32(const unsigned char* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The guards' own messages: a sentence of their own, which needs no element name after it.
GQuark guardDomain() { return g_quark_from_static_string("of-video-guard"); }

void postMessage(GstElement* element, bool error, GstStreamError code, const std::string& text) {
    GError* gerror = g_error_new_literal(guardDomain(), code, text.c_str());
    GstMessage* message = error ? gst_message_new_error(GST_OBJECT(element), gerror, nullptr)
                                : gst_message_new_warning(GST_OBJECT(element), gerror, nullptr);
    gst_element_post_message(element, message);
    g_error_free(gerror);
}

std::string seconds(GstClockTime time) {
    char text[32];
    g_snprintf(text, sizeof text, "%.2f", static_cast<double>(time) / GST_SECOND);
    return text;
}

std::string tooLarge(int width, int height) {
    return "its picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(ofVideoMaxFrameSide) + " x " +
           std::to_string(ofVideoMaxFrameSide) + " a source may have";
}

// What the guard has seen of the stream; touched only from the streaming thread.
struct GuardState {
    GstElement* guard = nullptr; // not owned: the probe goes with the pad
    bool watchGaps = false;
    GstClockTime frameDuration = GST_CLOCK_TIME_NONE;
    GstClockTime lastTime = GST_CLOCK_TIME_NONE;
    bool gapReported = false;
    std::atomic<bool> sizeReported{false}; // also read by decodebin's threads
};

// Says once that the picture is too large; the capsfilter refuses the caps itself.
void checkSize(GuardState* state, GstCaps* caps) {
    const GstStructure* structure = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    if (!structure || !gst_structure_get_int(structure, "width", &width) ||
        !gst_structure_get_int(structure, "height", &height))
        return;
    if (width <= ofVideoMaxFrameSide && height <= ofVideoMaxFrameSide) return;
    if (state->sizeReported.exchange(true)) return;
    postMessage(state->guard, true, GST_STREAM_ERROR_FORMAT, tooLarge(width, height));
}

// A decoder asks whether its caps are taken before it sends them.
GstPadProbeReturn watchCapsQuery(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ACCEPT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_query_parse_accept_caps(query, &caps);
    checkSize(static_cast<GuardState*>(data), caps);
    return GST_PAD_PROBE_OK;
}

// A picture larger than the limit is refused from the caps, before the decoder allocates it:
// the capsfilter behind this probe takes no such caps, so the decoder's negotiation fails.
GstPadProbeReturn watchCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<GuardState*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT || GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        state->lastTime = GST_CLOCK_TIME_NONE; // a seek (a loop) starts the count again
        return GST_PAD_PROBE_OK;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    checkSize(state, caps);
    const GstStructure* structure = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    int num = 0, den = 0;
    if (!structure) return GST_PAD_PROBE_OK;
    state->frameDuration = gst_structure_get_fraction(structure, "framerate", &num, &den) && num > 0
                               ? gst_util_uint64_scale_int(GST_SECOND, den, num)
                               : GST_CLOCK_TIME_NONE;
    return GST_PAD_PROBE_OK;
}

// Frames a damaged file has lost show as a jump in the time stamps: said once per opening.
GstPadProbeReturn watchGaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<GuardState*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime time = GST_BUFFER_PTS(buffer);
    const GstClockTime duration =
        GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : state->frameDuration;
    const GstClockTime last = state->lastTime;
    state->lastTime = time;
    if (!GST_CLOCK_TIME_IS_VALID(time) || !GST_CLOCK_TIME_IS_VALID(last) ||
        !GST_CLOCK_TIME_IS_VALID(duration) || duration == 0 || time <= last || state->gapReported)
        return GST_PAD_PROBE_OK;
    // Half a frame of slack for rounded time stamps.
    if (time - last < duration + duration / 2) return GST_PAD_PROBE_OK;
    state->gapReported = true;
    const guint64 missing = (time - last + duration / 2) / duration - 1;
    postMessage(state->guard, false, GST_STREAM_ERROR_DECODE,
                std::to_string(missing) + (missing == 1 ? " frame is" : " frames are") +
                    " missing before " + seconds(time) + " s: the file is damaged there");
    return GST_PAD_PROBE_OK;
}


uint32_t bigEndian16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The picture size a PNG or JPEG header gives; false when it has none that can be read.
bool imageSize(const unsigned char* data, size_t size, int* width, int* height) {
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        *width = static_cast<int>(std::min<uint32_t>(bigEndian32(data + 16), INT32_MAX));
        *height = static_cast<int>(std::min<uint32_t>(bigEndian32(data + 20), INT32_MAX));
        return true;
    }
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8) return false;
    // JPEG: markers up to the frame header (SOF0..SOF15 but DHT, JPG and DAC).
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xff) return false;
        const unsigned char marker = data[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) return false;
        const size_t length = bigEndian16(data + at + 2);
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            if (at + 9 > size) return false;
            *height = static_cast<int>(bigEndian16(data + at + 5));
            *width = static_cast<int>(bigEndian16(data + at + 7));
            return true;
        }
        at += 2 + length;
    }
    return false;
}

// Each image of a sequence is checked before its decoder sees it: one too large (before
// anything is allocated for it) or a damaged PNG is dropped with a warning, as its decoder
// would stop the whole stream there although the images after it are good.
GstPadProbeReturn checkImage(GstPad* pad, GstPadProbeInfo* info, gpointer png) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    int width = 0, height = 0;
    const bool large = imageSize(map.data, map.size, &width, &height) &&
                       (width > ofVideoMaxFrameSide || height > ofVideoMaxFrameSide);
    std::string problem;
    const bool whole = large || !png || ofPngIsWhole(map.data, map.size, &problem);
    gst_buffer_unmap(buffer, &map);
    if (whole && !large) return GST_PAD_PROBE_OK;
    GstElement* source = gst_pad_get_parent_element(pad);
    if (!source) return GST_PAD_PROBE_DROP;
    gchar* pattern = nullptr;
    int next = 0;
    g_object_get(source, "location", &pattern, "index", &next, nullptr);
    const std::string name = pattern ? ofVideoSource::formatFrameName(pattern, next - 1) : "an image";
    g_free(pattern);
    postMessage(source, false, GST_STREAM_ERROR_DECODE,
                large ? name + ": " + tooLarge(width, height) + "; skipped"
                      : name + " is damaged (" + problem + "), skipped");
    gst_object_unref(source);
    return GST_PAD_PROBE_DROP;
}

// Decodebin asks before it plugs each next element; a stream whose caps already give a
// picture too large (as typefinders and parsers read it from the header) is refused there,
// before any decoder is made for it.
gboolean checkPluggedCaps(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
    auto* state = static_cast<GuardState*>(data);
    checkSize(state, caps);
    return !state->sizeReported;
}

// The image type of a sequence, from the caps its source was given; "" for others.
std::string sequenceImageType(GstElement* source) {
    GstCaps* caps = nullptr;
    g_object_get(source, "caps", &caps, nullptr);
    const std::string type = caps && !gst_caps_is_empty(caps)
                                 ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                                 : "";
    if (caps) gst_caps_unref(caps);
    return type;
}

void addPadProbe(GstElement* element, const char* padName, GstPadProbeType type,
                 GstPadProbeCallback callback, gpointer data) {
    GstPad* pad = gst_element_get_static_pad(element, padName);
    if (!pad) return;
    gst_pad_add_probe(pad, type, callback, data, nullptr);
    gst_object_unref(pad);
}

} // namespace

std::string ofVideoGuardDescription(ofVideoSource::Kind kind) {
    if (kind != ofVideoSource::FILE && kind != ofVideoSource::IMAGE_SEQUENCE) return {};
    const std::string side = "[1," + std::to_string(ofVideoMaxFrameSide) + "]";
    return std::string(" ! capsfilter name=") + kGuardName + " caps=\"video/x-raw,width=" + side +
           ",height=" + side + "\"";
}

void ofVideoAddGuards(GstElement* pipeline, ofVideoSource::Kind kind) {
    GstElement* guard = gst_bin_get_by_name(GST_BIN(pipeline), kGuardName);
    if (!guard) return;
    // The probes and the decodebin callback share the state; it lives as long as the guard.
    auto* state = new GuardState;
    state->guard = guard;
    state->watchGaps = kind == ofVideoSource::FILE;
    g_object_set_data_full(G_OBJECT(guard), "ofVideoGuardState", state,
                           [](gpointer data) { delete static_cast<GuardState*>(data); });
    addPadProbe(guard, "sink", GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                watchCaps, state);
    addPadProbe(guard, "sink", GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, watchCapsQuery, state);
    if (state->watchGaps)
        addPadProbe(guard, "sink", GST_PAD_PROBE_TYPE_BUFFER, watchGaps, state);
    gst_object_unref(guard);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    if (!source) return;
    if (kind == ofVideoSource::FILE) {
        g_signal_connect(source, "autoplug-continue", G_CALLBACK(checkPluggedCaps), state);
    } else {
        const std::string type = sequenceImageType(source);
        if (type == "image/png" || type == "image/jpeg")
            addPadProbe(source, "src", GST_PAD_PROBE_TYPE_BUFFER, checkImage,
                        GINT_TO_POINTER(type == "image/png"));
    }
    gst_object_unref(source);
}

bool ofVideoGuardText(GstMessage* message, std::string* text) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, &debug);
    const bool ours = error && error->domain == guardDomain();
    if (ours) *text = error->message;
    g_clear_error(&error);
    g_free(debug);
    return ours;
}

bool ofPngIsWhole(const unsigned char* data, size_t size, std::string* problem) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) {
        *problem = "it is not a PNG picture";
        return false;
    }
    size_t at = 8;
    bool first = true;
    while (true) {
        if (size - at < 12) {
            *problem = "it is cut short";
            return false;
        }
        const uint32_t length = bigEndian32(data + at);
        const unsigned char* type = data + at + 4;
        if (length > size - at - 12) {
            *problem = "it is cut short";
            return false;
        }
        if (first && std::memcmp(type, "IHDR", 4) != 0) {
            *problem = "it does not start with its header";
            return false;
        }
        first = false;
        if (crc32(type, length + 4) != bigEndian32(type + 4 + length)) {
            *problem = "the checksum of its " + std::string(reinterpret_cast<const char*>(type), 4) +
                       " chunk does not match";
            return false;
        }
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0) return true;
    }
}

std::string ofVideoFileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::string("cannot open: ") + std::strerror(errno);
    // Reading a pipe with no writer, or a device, would wait forever or never end.
    if (S_ISFIFO(info.st_mode)) return "it is a named pipe, not a file";
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device, not a file";
    if (!S_ISREG(info.st_mode)) return "it is not a file";
    if (::access(path.c_str(), R_OK) != 0) return std::string("cannot open: ") + std::strerror(errno);
    return {};
}

std::string ofVideoFileCutShort(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[12] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return {};
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "AVI ", 4) != 0) return {};
    const unsigned long long declared = 8ull + (header[4] | header[5] << 8 | header[6] << 16 |
                                                 static_cast<unsigned long long>(header[7]) << 24);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    const auto size = static_cast<unsigned long long>(info.st_size);
    if (size >= declared) return {};
    return "it holds " + std::to_string(size) + " of the " + std::to_string(declared) +
           " bytes its header gives: it is cut short, and what is missing is lost";
}
