// The application object: its state before and after setup, the window size, the device
// lines, the buffers and a frame cycle without a camera.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

#include "HeadlessApp.h"

TEST(AppObject, ValueInitialisedBeforeSetup) {
    // Fill the storage with garbage first, so that zeros can only come from value-initialisation.
    auto storage = std::make_unique<unsigned char[]>(sizeof(ofApp) + alignof(ofApp));
    void* place = storage.get();
    // The extra alignof(ofApp) bytes leave std::align room to move the start up to an aligned
    // address and still fit the object.
    size_t space = sizeof(ofApp) + alignof(ofApp);
    place = std::align(alignof(ofApp), sizeof(ofApp), place, space);
    // A four-byte int that the constructor left alone would read 0xABABABAB here and fail the
    // comparisons with 0.
    std::memset(place, 0xAB, sizeof(ofApp));
    ofApp* app = new (place) ofApp();

    EXPECT_EQ(app->camWidth, 0);
    EXPECT_EQ(app->camHeight, 0);
    EXPECT_EQ(app->windowWidth, 0);
    EXPECT_EQ(app->windowHeight, 0);
    EXPECT_FALSE(app->resetPending);
    EXPECT_FALSE(app->hideGui);
    EXPECT_TRUE(app->effectChain.empty());
    EXPECT_TRUE(app->addButtons.empty());
    EXPECT_EQ(app->displayPixels.size(), 0u);
    EXPECT_EQ(app->lastCameraPixels.size(), 0u);
    EXPECT_EQ(app->lastFieldPixels.size(), 0u);
    EXPECT_EQ(app->fieldPixels.size(), 0u);
    EXPECT_EQ(app->controlPanel.getNumControls(), 0u);
    EXPECT_EQ(app->chainPanel.getNumControls(), 0u);
    // Placement new needs the destructor called by hand: storage frees its bytes and knows nothing
    // of the object in them.
    app->~ofApp();
}

// Before setup the buffers have no samples, so each step has to return without indexing them, even
// when handed a full 512 x 384 frame.
TEST(AppObject, FrameStepsBeforeSetupTouchNothing) {
    auto app = std::make_unique<ofApp>();
    ofPixels camera;
    camera.allocate(512, 384, OF_PIXELS_RGB);
    app->computeField(camera);
    app->applyEffectChain();
    app->commitFrame(camera);
    EXPECT_EQ(app->fieldPixels.size(), 0u);
    // At the origin the index is the channel alone, so it is 2 even while camWidth is still 0.
    EXPECT_EQ(app->pixelIndex(0, 0, 2), 2);
}

TEST_F(HeadlessApp, SetupState) {
    EXPECT_EQ(app->camWidth, 512);
    EXPECT_EQ(app->camHeight, 384);
    EXPECT_EQ(app->windowWidth, 1024);
    EXPECT_EQ(app->windowHeight, 768);
    // The global window size must agree with the application's own copy.
    EXPECT_EQ(ofGetWidth(), 1024);
    EXPECT_EQ(ofGetHeight(), 768);
    // The reset stays pending until a frame that fits has gone through update().
    EXPECT_TRUE(app->resetPending);
    EXPECT_FALSE(app->hideGui);
    EXPECT_TRUE(app->effectChain.empty());
    EXPECT_EQ(app->addButtons.size(), 8u);
}

TEST_F(HeadlessApp, BuffersHaveTheCaptureSizeAndStartBlack) {
    const size_t samples = 512 * 384 * 3;
    ASSERT_EQ(samples, 589824u);
    // Generic because the buffers differ in sample type: the field buffers hold values such as -77
    // and 300, which a byte cannot.
    auto expectLayout = [&](const auto& pixels, const char* name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pixels.getWidth(), 512);
        EXPECT_EQ(pixels.getHeight(), 384);
        EXPECT_EQ(pixels.getPixelFormat(), OF_PIXELS_RGB);
        // Fatal, so the loop below never indexes past a shorter buffer; it leaves just this
        // lambda, and the other buffers are still checked.
        ASSERT_EQ(pixels.size(), samples);
        for (size_t i = 0; i < samples; ++i) {
            // FAIL returns at the first wrong sample instead of reporting up to 589824 of them;
            // the unary plus prints a byte as a number, not a character.
            if (pixels[i] != 0) FAIL() << "sample " << i << " is " << +pixels[i];
        }
    };
    expectLayout(app->displayPixels, "displayPixels");
    expectLayout(app->lastCameraPixels, "lastCameraPixels");
    expectLayout(app->lastFieldPixels, "lastFieldPixels");
    expectLayout(app->fieldPixels, "fieldPixels");
}

TEST_F(HeadlessApp, WindowResizedStoresAnySize) {
    struct Size {
        int w, h;
    };
    // 0 x 0 and 1 x 1 must be stored as they come, without clamping to a smallest size.
    for (Size s : {Size{1280, 720}, Size{0, 0}, Size{1, 1}, Size{3000, 40}, Size{1024, 768}}) {
        app->windowResized(s.w, s.h);
        EXPECT_EQ(app->windowWidth, s.w);
        EXPECT_EQ(app->windowHeight, s.h);
        EXPECT_EQ(ofGetWidth(), s.w);
        EXPECT_EQ(ofGetHeight(), s.h);
    }
}

TEST_F(HeadlessApp, UpdateWithoutANewFrameChangesNothing) {
    // Marks in three buffers, each at its own index; a step that ran by mistake would overwrite
    // them with picture data.
    app->lastFieldPixels[5] = -77;
    app->fieldPixels[6] = 300;
    app->displayPixels[7] = 9;
    for (int i = 0; i < 3; ++i) app->update();
    EXPECT_TRUE(app->resetPending);
    EXPECT_EQ(app->lastFieldPixels[5], -77);
    EXPECT_EQ(app->fieldPixels[6], 300);
    EXPECT_EQ(app->displayPixels[7], 9);
    app->draw(); // no window, no GUI frame: drawing is harmless
}

TEST_F(HeadlessApp, FrameOfAnotherSizeIsSkipped) {
    // 384 x 512 has the same 589824 samples as 512 x 384, so comparing buffer sizes alone would
    // let it through; width and height must each match.
    for (auto size : {std::pair<int, int>{256, 192}, {384, 512}, {1, 1}}) {
        ofPixels camera;
        camera.allocate(size.first, size.second, OF_PIXELS_RGB);
        EXPECT_FALSE(app->frameFits(camera));
    }
    ofPixels empty;
    EXPECT_FALSE(app->frameFits(empty));
    ofPixels gray;
    // The dimensions are right but there is one channel instead of three, 196608 samples in all,
    // so the format has to be checked too.
    gray.allocate(512, 384, OF_PIXELS_GRAY);
    EXPECT_FALSE(app->frameFits(gray));
    EXPECT_TRUE(app->frameFits(frame()));

    ofPixels small;
    small.allocate(256, 192, OF_PIXELS_RGB);
    // With every sample at 200, anything copied from this frame would show against the zeros and
    // the 42 expected below.
    for (size_t i = 0; i < small.size(); ++i) small[i] = 200;
    app->lastFieldPixels[0] = 42;
    // Called directly, without update() in front, so each step must turn the frame away itself.
    app->computeField(small);
    app->commitFrame(small);
    EXPECT_EQ(app->fieldPixels[0], 0);
    EXPECT_EQ(app->lastFieldPixels[0], 42);
    EXPECT_EQ(app->lastCameraPixels[0], 0);
}

// --- The device lines ------------------------------------------------------------------

TEST(DeviceLog, OneNoticePerDeviceInListOrder) {
    // The ids 0, 1, 7 and -3 differ from the list positions, which shows that the line prints the
    // id. Empty names and a name with a colon go through unchanged, and a false last field adds "
    // - unavailable " with its trailing space.
    const std::vector<ofVideoDevice> devices = {
        {0, "Front camera", "usb-1", true},
        {1, "Capture card", "pci-2", false},
        {7, "", "", true},
        {-3, "Odd: name", "", false},
    };
    const std::vector<std::string> expected = {
        "[notice] 0: Front camera",
        "[notice] 1: Capture card - unavailable ",
        "[notice] 7: ",
        "[notice] -3: Odd: name - unavailable ",
    };
    CapturedLog log;
    ofSetLogSink(&CapturedLog::sink, &log);
    for (const ofVideoDevice& device : devices) ofApp::logDevice(device);
    // The sink holds a pointer to the local log, so it is taken out before log goes out of scope.
    ofSetLogSink(nullptr, nullptr);
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(log.levels, std::vector<ofLogLevel>(4, OF_LOG_NOTICE));
}

TEST_F(HeadlessApp, SetupWithoutCameraWritesNoDeviceLine) {
    for (const std::string& line : log.lines) {
        // This is the prefix logDevice gives the device with id 0, whatever its name.
        EXPECT_EQ(line.find("[notice] 0: "), std::string::npos) << line;
    }
}

// --- Frames from a real pipeline --------------------------------------------------------

class TestPictureApp : public HeadlessApp {
  protected:
    // Replaces the missing camera with GStreamer's test picture at the given size.
    void openTestPicture(int w, int h) {
        app->grabber.close();
        // The source and the delivery mode are set while the grabber is closed, so that setup()
        // opens the pipeline with them.
        app->grabber.setSource(ofVideoSource::testPicture());
        app->grabber.setDeliverEveryFrame(true);
        ASSERT_TRUE(app->grabber.setup(w, h));
    }
};

TEST_F(TestPictureApp, NewFrameRunsTheStepsAndEndsTheReset) {
    openTestPicture(512, 384);
    // No camera byte can be -5, so the comparison below fails if the frame does not replace it.
    app->lastFieldPixels[0] = -5;
    app->update();
    ASSERT_TRUE(app->grabber.isFrameNew());
    EXPECT_FALSE(app->resetPending);
    const ofPixels& camera = app->grabber.getPixels();
    // Checked first because the loop uses one index for the camera and the buffers.
    ASSERT_EQ(camera.size(), app->displayPixels.size());
    size_t lit = 0;
    for (size_t i = 0; i < camera.size(); ++i) {
        lit += camera[i] != 0;
        // Input mode 0 with an empty chain shows the camera picture itself.
        if (app->lastCameraPixels[i] != camera[i] || app->lastFieldPixels[i] != camera[i] ||
            app->displayPixels[i] != camera[i] || app->fieldPixels[i] != camera[i]) {
            FAIL() << "sample " << i;
        }
    }
    // The buffers start black, so a black picture would match them even if nothing had been
    // copied; more than 294912 of the 589824 samples must be lit.
    EXPECT_GT(lit, camera.size() / 2);
}

TEST_F(TestPictureApp, FrameOfAnotherSizeLeavesEverythingAndTheResetPending) {
    openTestPicture(256, 192);
    app->lastFieldPixels[0] = -5;
    app->fieldPixels[1] = 300;
    app->displayPixels[2] = 9;
    app->update();
    // A frame did arrive, so what stays unchanged below is due to its size and not to a missing
    // frame.
    ASSERT_TRUE(app->grabber.isFrameNew());
    // Still pending, so the reset is kept for the first frame that fits.
    EXPECT_TRUE(app->resetPending);
    EXPECT_EQ(app->lastFieldPixels[0], -5);
    EXPECT_EQ(app->fieldPixels[1], 300);
    EXPECT_EQ(app->displayPixels[2], 9);
    for (size_t i = 0; i < app->lastCameraPixels.size(); ++i) {
        if (app->lastCameraPixels[i] != 0) FAIL() << "sample " << i;
    }
}
