/*
 * Lists capture devices and turns a position in that list into a GStreamer source element. The
 * free functions probe afresh on each call, while ofVideoDeviceWatch reads a running monitor and
 * falls back to probing when it has none. Both ways end in createElementFrom(), so ids and failure
 * reasons are worked out alike. An id is only a position in the list just read: when a camera
 * comes or goes, the same id may mean another device.
 */
#include "ofVideoDevices.h"


namespace {

// Probes once; the monitor is not kept running, so nothing calls back into us later.
GList* probeVideoSources() {
    ofGstInit();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    // The list and a reference to each device pass to the caller, so they outlive the monitor and
    // must be freed with g_list_free_full.
    GList* devices = gst_device_monitor_get_devices(monitor);
    gst_object_unref(monitor);
    return devices;
}

// Gives empty text when the device has no properties, lacks this one, or holds it as something
// other than a string.
std::string deviceProperty(GstDevice* device, const char* name) {
    GstStructure* properties = gst_device_get_properties(device);
    if (!properties) return {};
    const gchar* value = gst_structure_get_string(properties, name);
    // The value points into the structure, so it is copied before the structure is freed.
    std::string text = value ? value : "";
    gst_structure_free(properties);
    return text;
}

bool hasUsableCaps(GstDevice* device) {
    GstCaps* caps = gst_device_get_caps(device);
    const bool usable = caps && !gst_caps_is_empty(caps);
    if (caps) gst_caps_unref(caps);
    return usable;
}

} // namespace

std::vector<ofVideoDevice> ofListVideoDevices() {
    std::vector<ofVideoDevice> list;
    GList* devices = probeVideoSources();
    int id = 0;
    // Devices without usable caps are listed too, not skipped; skipping one would shift the later
    // ids away from the positions createElementFrom() looks up.
    for (GList* node = devices; node; node = node->next, ++id) {
        GstDevice* device = GST_DEVICE(node->data);
        ofVideoDevice record;
        record.id = id;
        gchar* name = gst_device_get_display_name(device);
        record.deviceName = name ? name : "";
        g_free(name);
        record.hardwareName = deviceProperty(device, "device.path");
        if (record.hardwareName.empty()) record.hardwareName = record.deviceName;
        record.bAvailable = hasUsableCaps(device);
        list.push_back(record);
    }
    g_list_free_full(devices, gst_object_unref);
    return list;
}

namespace {

// Borrows the list, which the caller still frees, and writes *reason only on failure. With three
// devices, id 3 gives "no such device (3 found, ids 0 to 2)".
GstElement* createElementFrom(GList* devices, int id, std::string* reason) {
    const int count = static_cast<int>(g_list_length(devices));
    if (id < 0 || id >= count) {
        *reason = count == 0 ? "no capture device found"
                             : "no such device (" + std::to_string(count) + " found, ids 0 to " +
                                   std::to_string(count - 1) + ")";
        return nullptr;
    }
    GstDevice* device = GST_DEVICE(g_list_nth_data(devices, static_cast<guint>(id)));
    // The new element has a floating reference for its user to claim, and it stays valid when the
    // device list is freed.
    GstElement* element = gst_device_create_element(device, nullptr);
    if (!element) *reason = "the device offers no source element";
    return element;
}

} // namespace

GstElement* ofCreateVideoDeviceElement(int id, std::string* reason) {
    GList* devices = probeVideoSources();
    GstElement* element = createElementFrom(devices, id, reason);
    g_list_free_full(devices, gst_object_unref);
    return element;
}

void ofVideoDeviceWatch::start() {
    // A second start keeps the monitor that already runs.
    if (monitor_) return;
    ofGstInit();
    monitor_.reset(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
    // Without a provider that can watch, the monitor cannot start and each look probes instead.
    if (!gst_device_monitor_start(monitor_.get())) {
        // An empty monitor_ is what makes isWatching() false and sends createElement() to the
        // probing path.
        monitor_.reset();
        return;
    }
    GstBus* bus = gst_device_monitor_get_bus(monitor_.get());
    // Flushing discards only the messages; the monitor's device list still follows cameras that
    // come and go.
    gst_bus_set_flushing(bus, TRUE); // nobody reads its news; do not let them pile up
    gst_object_unref(bus);
}

void ofVideoDeviceWatch::stop() {
    // A started monitor is stopped before its reference is dropped. When start() failed or was not
    // called, there is nothing to stop.
    if (monitor_) gst_device_monitor_stop(monitor_.get());
    monitor_.reset();
}

GstElement* ofVideoDeviceWatch::createElement(int id, std::string* reason) {
    if (!monitor_) return ofCreateVideoDeviceElement(id, reason);
    GList* devices = gst_device_monitor_get_devices(monitor_.get());
    GstElement* element = createElementFrom(devices, id, reason);
    g_list_free_full(devices, gst_object_unref);
    return element;
}
