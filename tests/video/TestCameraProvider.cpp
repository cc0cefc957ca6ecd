/*
 * Registers a GStreamer device provider whose probe lists one camera, and whose device makes a new
 * videotestsrc for each opening. The settings live in one object shared by the whole process: the
 * installer resets it and hands out a reference, and a test changes later openings by writing
 * through it.
 */
#include "TestCameraProvider.h"

#include <mutex>

namespace {

TestCameraBehaviour behaviour;

struct TestCamera {
    GstDevice parent;
};
struct TestCameraClass {
    GstDeviceClass parentClass;
};

struct TestCameraProvider {
    GstDeviceProvider parent;
};
struct TestCameraProviderClass {
    GstDeviceProviderClass parentClass;
};

G_DEFINE_TYPE(TestCamera, test_camera, GST_TYPE_DEVICE)
G_DEFINE_TYPE(TestCameraProvider, test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

GstElement* createCameraElement(GstDevice*, const gchar* name) {
    if (behaviour.refuseToOpen) return nullptr;
    GstElement* source = gst_element_factory_make("videotestsrc", name);
    // A live source paces its frames by the clock; after num-buffers frames it sends end of
    // stream, which stands for the unplugging.
    g_object_set(source, "is-live", TRUE, "num-buffers", behaviour.framesPerOpening, nullptr);
    return source;
}

void test_camera_class_init(TestCameraClass* klass) { GST_DEVICE_CLASS(klass)->create_element = createCameraElement; }
void test_camera_init(TestCamera*) {}

GList* probeCameras(GstDeviceProvider*) {
    GstCaps* caps = gst_caps_from_string("video/x-raw");
    GstDevice* camera = GST_DEVICE(g_object_new(test_camera_get_type(), "display-name", "Kelvane test camera",
                                                "device-class", "Video/Source", "caps", caps, nullptr));
    gst_caps_unref(caps);
    // A new device starts with a floating reference; sinking it gives the list a full one, which
    // passes to the caller.
    return g_list_append(nullptr, gst_object_ref_sink(camera));
}

void test_camera_provider_class_init(TestCameraProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = probeCameras;
    gst_device_provider_class_set_static_metadata(provider, "Kelvane test camera", "Source/Video",
                                                  "A live test picture listed as a camera", "Kelvane");
}
void test_camera_provider_init(TestCameraProvider*) {}

} // namespace

TestCameraBehaviour& installTestCamera() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        gst_device_provider_register(nullptr, "kelvanetestcamera", GST_RANK_PRIMARY,
                                     test_camera_provider_get_type());
    });
    // Outside call_once, so every call clears what an earlier test had set.
    behaviour = TestCameraBehaviour();
    return behaviour;
}
