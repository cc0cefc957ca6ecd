/*
 * Gathers the adjustable settings of a pipeline into one set addressed by name. attach() takes the
 * colour-balance channels first, then opens the device behind a v4l2src and adds the controls
 * whose names are still free, so a balance channel wins over a device control of the same name.
 * list() and set() go to the element or the device on each call; no current value is cached here.
 * The references and the device handle are held until detach().
 */
#include "ofVideoControls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Lets through the controls that can be set and whose value fits the plain 32-bit field of
// VIDIOC_G_CTRL and VIDIOC_S_CTRL. Buttons, strings, 64-bit values and the class headings met
// during enumeration are left out.
bool isSimpleDeviceControl(const v4l2_queryctrl& query) {
    if (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) return false;
    return query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN ||
           query.type == V4L2_CTRL_TYPE_MENU;
}

// Gives the first source made by the v4l2src factory, or null. The caller must release the
// reference it gets.
GstElement* findV4l2Source(GstElement* pipeline) {
    GstIterator* it = gst_bin_iterate_sources(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    GstElement* found = nullptr;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && std::strcmp(GST_OBJECT_NAME(factory), "v4l2src") == 0) {
            // The iterator's value drops its own reference at the reset below, so the result needs
            // one that outlasts it.
            found = GST_ELEMENT(gst_object_ref(element));
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

} // namespace

void ofVideoControlSet::attach(GstElement* pipeline) {
    // Attaching again starts from nothing; otherwise the earlier references and device handle
    // would leak.
    detach();
    GstIterator* it = gst_bin_iterate_all_by_interface(GST_BIN(pipeline), GST_TYPE_COLOR_BALANCE);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_COLOR_BALANCE(g_value_get_object(&item));
        for (const GList* node = gst_color_balance_list_channels(element); node; node = node->next) {
            auto* channel = GST_COLOR_BALANCE_CHANNEL(node->data);
            BalanceControl control;
            control.name = channel->label ? channel->label : "";
            // Two elements may name a channel alike (a camera and videobalance): keep both apart.
            if (hasName(control.name)) control.name += std::string(" (") + GST_OBJECT_NAME(element) + ")";
            control.element = GST_COLOR_BALANCE(gst_object_ref(element));
            control.channel = GST_COLOR_BALANCE_CHANNEL(g_object_ref(channel));
            // The copy carries the two pointers without adding references, so an entry stands for
            // exactly one of each, which detach() gives back.
            balance_.push_back(control);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    attachDevice(pipeline);
}

// Must run after the balance channels are in, since it skips names already taken. Without a
// v4l2src, or when its device does not open, the balance channels are the whole set.
void ofVideoControlSet::attachDevice(GstElement* pipeline) {
    GstElement* source = findV4l2Source(pipeline);
    if (!source) return;
    gchar* path = nullptr;
    g_object_get(source, "device", &path, nullptr);
    gst_object_unref(source);
    // A second handle on the device: V4L2 controls are shared by every open handle.
    if (path) deviceFd_ = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    g_free(path);
    if (deviceFd_ < 0) return;
    v4l2_queryctrl query{};
    // With this flag the driver answers with the first control whose id is above the one given, so
    // flag plus 0 finds the lowest. The loop ends when the request fails past the last control.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (ioctl(deviceFd_, VIDIOC_QUERYCTRL, &query) == 0) {
        const std::string name(reinterpret_cast<const char*>(query.name),
                               strnlen(reinterpret_cast<const char*>(query.name), sizeof(query.name)));
        if (isSimpleDeviceControl(query) && !hasName(name)) {
            device_.push_back({name, query.id, query.minimum, query.maximum});
        }
        // The answer has overwritten the id, so the flag is added again: after brightness,
        // 0x00980900, the next request is 0x80980900.
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
}

// Can be called repeatedly: the lists end up empty and the handle goes back to -1, which marks
// that no device is open.
void ofVideoControlSet::detach() {
    for (BalanceControl& control : balance_) {
        g_object_unref(control.channel);
        gst_object_unref(control.element);
    }
    balance_.clear();
    device_.clear();
    if (deviceFd_ >= 0) close(deviceFd_);
    deviceFd_ = -1;
}

// Ignores case, so "Brightness" and "brightness" count as one name. set() does not: it needs the
// spelling that list() returns.
bool ofVideoControlSet::hasName(const std::string& name) const {
    const std::string key = lower(name);
    for (const BalanceControl& control : balance_) {
        if (lower(control.name) == key) return true;
    }
    for (const DeviceControl& control : device_) {
        if (lower(control.name) == key) return true;
    }
    return false;
}

std::vector<ofVideoControl> ofVideoControlSet::list() const {
    std::vector<ofVideoControl> controls;
    for (const BalanceControl& control : balance_) {
        const int value = gst_color_balance_get_value(control.element, control.channel);
        controls.push_back({control.name, control.channel->min_value, control.channel->max_value, value});
    }
    for (const DeviceControl& control : device_) {
        v4l2_control current{};
        current.id = control.id;
        // When the device does not answer, the minimum is shown, which keeps the control listed
        // with a value inside its range.
        const int value = ioctl(deviceFd_, VIDIOC_G_CTRL, &current) == 0 ? current.value : control.min;
        controls.push_back({control.name, control.min, control.max, value});
    }
    return controls;
}

bool ofVideoControlSet::set(const std::string& name, int value) {
    for (const BalanceControl& control : balance_) {
        if (control.name != name) continue;
        // For a channel from 0 to 255, a request for 300 becomes 255.
        value = std::clamp(value, control.channel->min_value, control.channel->max_value);
        // This call returns no result, so true says only that the channel was found and asked.
        gst_color_balance_set_value(control.element, control.channel, value);
        return true;
    }
    for (const DeviceControl& control : device_) {
        if (control.name != name) continue;
        v4l2_control request{};
        request.id = control.id;
        request.value = std::clamp(value, control.min, control.max);
        // False here means that the device refused the request, although the name is known.
        return ioctl(deviceFd_, VIDIOC_S_CTRL, &request) == 0;
    }
    return false;
}
