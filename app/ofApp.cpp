/*
 * Turns camera frames into a feedback picture and keeps the two control panels in step with the
 * effect chain. A new camera frame goes from update() through presentFrame() to processFrame(),
 * which runs either the fused pass or the plain steps: computeField() fills fieldPixels,
 * applyEffectChain() rewrites it in place, and commitFrame() turns it into the picture and into
 * the previous field that the next frame reads. setupAtSize() has to run first, because
 * frameFits() refuses frames while the capture size is 0. Edits to the chain end in rebuildGui(),
 * except appendEffect(), which leaves that to its caller.
 */
#include "ofApp.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "SampleArithmetic.h"

namespace {

constexpr float controlWidth = ofxBaseGui::defaultWidth;
constexpr float controlHeight = ofxBaseGui::defaultHeight;

// Sample indices of the four neighbours at distance d, in the order the field step forms them.
struct Neighbours {
    // Each index has already passed through the edge mode, so several can name the same sample: at
    // distance 0 all four equal the sample's own index.
    int32_t up, down, right, left;
};

} // namespace

// --- Application shell -------------------------------------------------------------------

void ofApp::setup() { setupAtSize(512, 384); }

void ofApp::setupAtSize(int32_t width, int32_t height) {
    ofSetWindowTitle("Kelvane");
    // The window size is independent of the capture size: draw() stretches the picture from one to
    // the other.
    windowResized(1024, 768);
    camWidth = width;
    camHeight = height;
    resetPending = true;

    // The list lives until setup returns.
    const std::vector<ofVideoDevice> devices = grabber.listDevices();
    for (const ofVideoDevice& device : devices) logDevice(device);
    grabber.setDeviceID(0);
    grabber.setDesiredFrameRate(60);
    grabber.setup(camWidth, camHeight);

    // These four must share the capture size with three channels, or frameFits() turns down every
    // frame. The camera history and the field are int buffers, so values outside 0 to 255 survive
    // in them between the steps.
    displayPixels.allocate(camWidth, camHeight, OF_PIXELS_RGB);
    lastFieldPixels.allocate(camWidth, camHeight, OF_PIXELS_RGB);
    lastCameraPixels.allocate(camWidth, camHeight, OF_PIXELS_RGB);
    fieldPixels.allocate(camWidth, camHeight, OF_PIXELS_RGB);
    displayTexture.allocate(displayPixels);
    frameWorkspace.allocate(camWidth, camHeight);

    ofSetVerticalSync(true);
    ofEnableAlphaBlending();
    // Comes before the first frame because the field step reads its mode, distance and factors
    // straight from the sliders set up here.
    setupControls();
}

void ofApp::logDevice(const ofVideoDevice& device) {
    // ofLogNotice gathers what is streamed into it and writes it when it is destroyed, so the
    // device and its note come out as one message.
    ofLogNotice log;
    log << device.id << ": " << device.deviceName;
    if (!device.bAvailable) log << " - unavailable ";
}

void ofApp::update() {
    ofBackground(100, 100, 100, 255);
    grabber.update();
    // The field moves on per camera frame, not per window frame: when the window runs faster than
    // the camera, the extra updates change nothing.
    if (!grabber.isFrameNew()) return;
    const ofPixels& camera = grabber.getPixels();
    // A frame of another size would be read past its end: it is skipped whole, and a pending
    // reset waits for the first frame that fits.
    if (!frameFits(camera)) return;
    frameStarting(camera);
    presentFrame(camera);
}

void ofApp::presentFrame(const ofPixels& camera) {
    // The frame writes the picture into the texture's stream as it commits each row.
    uint8_t* picture = displayTexture.mapStream(displayPixels);
    processFrame(camera, picture);
    // Without mapped memory the picture is uploaded from displayPixels instead, after the frame is
    // done.
    if (picture != nullptr) {
        displayTexture.unmapStream();
    } else {
        displayTexture.loadData(displayPixels);
    }
}

bool ofApp::processFrame(const ofPixels& camera, uint8_t* picture) {
    if (!frameFits(camera)) return false;
    // The reset clears the previous field as the scan advances, so neighbours ahead of it read
    // the old field: only the plain steps give that. Over a field already black (after setup
    // and after a clear) it changes nothing, and the frame costs what any other does.
    const bool fused =
        fastFrameTakes(camWidth, camHeight) && (!resetPending || previousFieldIsBlack());
    if (fused) {
        FrameBuffers buffers = frameBuffers(camera);
        buffers.picture = picture;
        runFastFrame(buffers, fieldSettings(), chainTables.tablesOf(effectChain), frameWorkspace);
    } else {
        // The order matters: the chain works on the field just computed, and the commit comes last
        // so that the effects' results, not the raw field, spread into the next frame.
        computeField(camera);
        applyEffectChain();
        commitFrame(camera);
        if (picture != nullptr)
            expandToRgba(displayPixels.getData(), static_cast<size_t>(camWidth) * camHeight, picture);
    }
    resetPending = false;
    return true;
}

FrameBuffers ofApp::frameBuffers(const ofPixels& camera) {
    // Filled by position. Three of the buffers have the same int type, so exchanging two of them
    // would still compile. The picture pointer is not set here; processFrame() adds it.
    return {camera.getData(),        lastCameraPixels.getData(), lastFieldPixels.getData(),
            fieldPixels.getData(),   displayPixels.getData(),    camWidth,
            camHeight};
}

FieldSettings ofApp::fieldSettings() const {
    // Also filled by position: the first three are all integers, so a changed order would compile
    // and silently mix up mode, distance and edge mode.
    return {inputModeSlider, distanceSlider, edgeModeSlider, initializationSlider,
            transmissionSlider};
}

// Through the sliders' parameters, which keep a value as it is given.
void ofApp::setFieldSettings(const FieldSettings& settings) {
    inputModeSlider = settings.inputMode;
    distanceSlider = settings.distance;
    edgeModeSlider = settings.edgeMode;
    initializationSlider = settings.initialization;
    transmissionSlider = settings.transmission;
}

bool ofApp::previousFieldIsBlack() const {
    const int32_t* field = lastFieldPixels.getData();
    // Stops at the first sample that is not 0. processFrame() asks only while a reset is pending,
    // so ordinary frames do not pay for the scan.
    return std::all_of(field, field + lastFieldPixels.size(), [](int32_t v) { return v == 0; });
}

void ofApp::draw() {
    // White leaves the texture's own colours untinted.
    ofSetHexColor(0xFFFFFF);
    displayTexture.draw(0, 0, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    drawPanels();
}

void ofApp::windowResized(int w, int h) {
    windowWidth = w;
    windowHeight = h;
    ofSetWindowShape(w, h);
}

bool ofApp::frameFits(const ofPixels& camera) const {
    if (camWidth <= 0 || camHeight <= 0) return false;
    // Both the sides and the sample count are compared: a 384 x 512 frame has the same 589824
    // samples as a 512 x 384 one, and a frame with the right sides but another channel count
    // differs only in samples.
    const size_t samples = static_cast<size_t>(camWidth) * static_cast<size_t>(camHeight) * 3;
    return camera.getWidth() == camWidth && camera.getHeight() == camHeight &&
           camera.size() == samples && displayPixels.size() == samples &&
           lastCameraPixels.size() == samples && lastFieldPixels.size() == samples &&
           fieldPixels.size() == samples;
}

// --- Feedback field ----------------------------------------------------------------------

int32_t ofApp::pixelIndex(int32_t x, int32_t y, int32_t channel) const {
    const int32_t mode = edgeModeSlider;
    const int32_t column = edgeCoordinate(mode, x, camWidth);
    const int32_t row = edgeCoordinate(mode, y, camHeight);
    // Samples are interleaved by row, then column, then channel. At width 512, column 2, row 1 and
    // channel 1 give (2 + 512) * 3 + 1 = 1543.
    return wrapAdd(wrapMul(wrapAdd(column, wrapMul(row, camWidth)), 3), channel);
}

void ofApp::computeField(const ofPixels& camera) {
    if (!frameFits(camera)) return;
    for (int32_t y = 0; y < camHeight; ++y) {
        for (int32_t x = 0; x < camWidth; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t i = pixelIndex(x, y, c);
                // The reset advances with the scan: neighbours behind it already read 0.
                if (resetPending) {
                    // Example at distance 8: when the scan reaches row 8, the neighbour above in
                    // row 0 is already cleared, while the one below in row 16 still holds the old
                    // field. lastCameraPixels is not cleared, so the modes that compare frames
                    // still use what it holds.
                    displayPixels[i] = 0;
                    lastFieldPixels[i] = 0;
                    fieldPixels[i] = 0;
                }
                fieldPixels[i] = inputSample(camera, x, y, c, i);
            }
        }
    }
}

int32_t ofApp::inputSample(const ofPixels& camera, int32_t x, int32_t y, int32_t channel,
                           int32_t i) const {
    const ofPixels& C = camera;
    const ofPixels_<int>& LC = lastCameraPixels;
    const ofPixels_<int>& LF = lastFieldPixels;
    const int32_t mode = inputModeSlider;
    switch (mode) {
    case 0: return C[i];
    // lastCameraPixels holds ints, so the mask keeps the bitwise modes within a byte. With 200
    // before and 100 now, xor gives 172, and gives 64, or gives 236, and the difference of mode 4
    // gives 100.
    case 1: return (LC[i] & 0xFF) ^ C[i];
    case 2: return (LC[i] & 0xFF) & C[i];
    case 3: return (LC[i] & 0xFF) | C[i];
    case 4: return clampToByte(wrapAbs(wrapSub(LC[i], C[i])));
    case 5:
    case 6: break;
    default: return 0; // no rule for this mode: a black field
    }

    // Coordinates wrap like every other sum, so a distance of any size stays defined; the
    // edge mode and pixelIndex's last clamp put the neighbour inside the frame.
    const int32_t d = distanceSlider;
    // The neighbours stay in the sample's own channel. For (100, 50) at distance 8 they are (100,
    // 42), (100, 58), (108, 50) and (92, 50).
    const Neighbours n{pixelIndex(x, wrapSub(y, d), channel), pixelIndex(x, wrapAdd(y, d), channel),
                       pixelIndex(wrapAdd(x, d), y, channel), pixelIndex(wrapSub(x, d), y, channel)};
    const float transmission = transmissionSlider;
    const int32_t sum = wrapAdd(wrapAdd(wrapAdd(LF[n.up], LF[n.down]), LF[n.right]), LF[n.left]);
    // This is the transmission times the mean of the four neighbours. At 0.22, four neighbours of
    // 200 give 0.055 * 800 = 44. Below 1 an even field fades from frame to frame by spreading
    // alone; above 1 it grows.
    const float spread = (transmission * 0.25f) * static_cast<float>(sum);

    // Float-to-integer steps use the MULTIPLY rule: a total beyond 32 bits (possible only with
    // settings outside the sliders' ranges) or NaN becomes INT32_MIN, which then clamps to 0.
    if (mode == 5) {
        // The difference keeps its sign until the spread is added, so a brightening pixel works
        // against the spread. With a spread of 44, going from 120 to 50 gives 70 + 44 = 114, but
        // going from 50 to 120 gives -70 + 44 = -26, which becomes 26.
        const float change = static_cast<float>(wrapSub(LC[i], C[i]));
        const float total = change + spread;
        return clampToByte(wrapAbs(truncateToInt32(total)));
    }

    // Adds up the signed differences of the four neighbours and the pixel itself, so opposite
    // changes cancel out: +10 at two points and -10 at two others count as none.
    float change = static_cast<float>(LC[n.up]) - static_cast<float>(C[n.up]);
    for (int32_t p : {n.down, n.right, n.left, i}) {
        change = change + static_cast<float>(LC[p]);
        change = change - static_cast<float>(C[p]);
    }
    const float initialization = initializationSlider;
    // Unlike mode 5, the absolute value is taken before the spread is added, so the direction of
    // the change makes no difference. Five differences of -10 at an Initialization of 1 give 50,
    // and with a spread of 44 the sample becomes 94.
    const int32_t scaled = wrapAbs(truncateToInt32(change * initialization));
    const float total = spread + static_cast<float>(scaled);
    return clampToByte(truncateToInt32(total));
}

void ofApp::commitFrame(const ofPixels& camera) {
    if (!frameFits(camera)) return;
    for (size_t i = 0; i < camera.size(); ++i) {
        lastCameraPixels[i] = camera[i];
        // The field is carried over unclamped while the picture is clamped: a sample of 300 would
        // be shown as 255 but spread into the next frame as 300.
        lastFieldPixels[i] = fieldPixels[i];
        displayPixels[i] = static_cast<unsigned char>(clampToByte(fieldPixels[i]));
    }
}

// --- Effect chain ------------------------------------------------------------------------

void ofApp::applyEffectChain() {
    // There is no camera frame to check here, so only the field's own size is compared. The max
    // keeps a negative side from turning into a huge unsigned count.
    const size_t samples = static_cast<size_t>(std::max(camWidth, 0)) *
                           static_cast<size_t>(std::max(camHeight, 0)) * 3;
    if (fieldPixels.size() != samples) return;
    for (const Effect& effect : effectChain) {
        // Worked out once per effect and frame, so a parameter moved on the panel counts from the
        // next run of the chain, and the pixel loops use one fixed step.
        const EffectStep step = effectStep(effect);
        for (int32_t c = 0; c < 3; ++c) {
            // The channels are a bit mask: 5 (binary 101) runs the effect on channels 0 and 2, and
            // 0 passes it over.
            const int32_t bit = 1 << c;
            if ((effect.channels & bit) == 0) continue;
            for (int32_t y = 0; y < camHeight; ++y) {
                for (int32_t x = 0; x < camWidth; ++x) {
                    const int32_t i = pixelIndex(x, y, c);
                    // In place is enough because a step takes nothing but the sample's own value.
                    // The next effect reads what this one wrote, so the order of the chain shapes
                    // the picture.
                    fieldPixels[i] = applyEffectStep(step, fieldPixels[i]);
                }
            }
        }
    }
}

void ofApp::addEffect(EffectKind kind) {
    // appendEffect() alone leaves the panels as they were, so several effects can be added with
    // one rebuild at the end.
    if (appendEffect(kind)) rebuildGui();
}

bool ofApp::appendEffect(EffectKind kind) {
    if (effectChain.size() >= effectChainLimit) return false;
    effectChain.push_back(Effect(kind));
    // Said once as the chain fills; the adds it refuses after that are silent.
    if (effectChain.size() == effectChainLimit)
        ofLogWarning() << "The chain holds " << effectChainLimit
                       << " effects, its limit: further adds are refused";
    return true;
}

void ofApp::deleteEffect() { deleteEffectAt(v1Slider); }

void ofApp::swapEffects() { swapEffectsAt(v1Slider, v2Slider); }

void ofApp::deleteEffectAt(int32_t p) {
    const size_t n = effectChain.size();
    // A negative position compares as a huge unsigned one and is out of the chain too.
    if (static_cast<uint32_t>(p) >= n) return;
    effectChain.erase(effectChain.begin() + p);

    // n was taken before the erase, so the last position is now n - 2. With three effects, a
    // slider at 2 moves to 1; deleting the only effect makes this -1, which the outer max below
    // turns into 0.
    const int32_t last = static_cast<int32_t>(n) - 2;
    v1Slider = std::max(0, std::min(static_cast<int32_t>(v1Slider), last));
    v2Slider = std::max(0, std::min(static_cast<int32_t>(v2Slider), last));
    rebuildGui();
}

void ofApp::swapEffectsAt(int32_t p, int32_t q) {
    const size_t n = effectChain.size();
    // Positions outside the chain, negative ones included, leave it unchanged, though the panels
    // are still rebuilt.
    if (static_cast<uint32_t>(p) < n && static_cast<uint32_t>(q) < n && p != q) {
        swap(effectChain[p], effectChain[q]);
    }
    rebuildGui();
}

void ofApp::replaceChain(std::vector<Effect> records) {
    // After the swap the parameter holds the old effects, so they live until the panels have been
    // rebuilt without them.
    effectChain.swap(records);
    const int32_t last = std::max(static_cast<int32_t>(effectChain.size()) - 1, 0);
    v1Slider = std::max(0, std::min(static_cast<int32_t>(v1Slider), last));
    v2Slider = std::max(0, std::min(static_cast<int32_t>(v2Slider), last));
    rebuildGui();
}

// All at once, not as the first frame's reset, which clears as its scan advances: the rows
// not reached yet would spread their old values into the cleared ones and, with a
// transmission above 1, saturate the picture again.
void ofApp::clearPicture() {
    // Clearing the previous field is what ends the feedback. The camera history stays, so the next
    // frame is still compared with the last real camera frame.
    std::fill(fieldPixels.getData(), fieldPixels.getData() + fieldPixels.size(), 0);
    std::fill(lastFieldPixels.getData(), lastFieldPixels.getData() + lastFieldPixels.size(), 0);
    std::fill(displayPixels.getData(), displayPixels.getData() + displayPixels.size(), 0);
    // Uploaded at once so that the black shows even if no new camera frame arrives; before setup
    // there is no texture to fill.
    if (displayTexture.isAllocated()) displayTexture.loadData(displayPixels);
    resetPending = true; // the next frame starts as the first one does
}

// --- Control surface ---------------------------------------------------------------------

void ofApp::setupControls() {
    const std::vector<EffectKindRow>& catalogue = effectCatalogue();
    // Sized once, before the buttons get listeners and go to the panel: growing the vector later
    // could move them in memory.
    addButtons.resize(catalogue.size());
    for (size_t i = 0; i < addButtons.size(); ++i) {
        const EffectKind kind = catalogue[i].kind;
        addButtons[i].setup(catalogue[i].buttonLabel, controlWidth, controlHeight);
        // kind is captured by value because the loop's variable is gone by the time the button is
        // pressed.
        addButtons[i].addListener([this, kind] { addEffect(kind); });
    }
    deleteButton.setup("Delete V1", controlWidth, controlHeight);
    swapButton.setup("Swap V1 and V2", controlWidth, controlHeight);
    deleteButton.addListener(this, &ofApp::deleteEffect);
    swapButton.addListener(this, &ofApp::swapEffects);

    // An empty chain gives the range 0 to 0 rather than a maximum of -1.
    const int32_t lastPosition = std::max(static_cast<int32_t>(effectChain.size()) - 1, 0);
    v1Slider.setup("V1", 0, 0, lastPosition, controlWidth, controlHeight);
    v2Slider.setup("V2", 0, 0, lastPosition, controlWidth, controlHeight);
    inputModeSlider.setup("Input mode", 0, 0, 6, controlWidth, controlHeight);
    distanceSlider.setup("Neighbourhood distance", 8, 0, 32, controlWidth, controlHeight);
    initializationSlider.setup("Initialization", 1.0f, 0.0f, 10.0f, controlWidth, controlHeight);
    transmissionSlider.setup("Transmission", 0.22f, 0.0f, 2.0f, controlWidth, controlHeight);
    edgeModeSlider.setup("Edge mode", 0, 0, 2, controlWidth, controlHeight);
    inputModeSlider.setTooltip("0 camera\n1 xor with the previous frame\n2 and with the previous frame\n"
                               "3 or with the previous frame\n4 difference\n5 difference plus neighbour spread\n"
                               "6 neighbourhood difference times Initialization plus neighbour spread");
    edgeModeSlider.setTooltip("Beyond the border:\n0 repeat\n1 wrap around\n2 mirror");

    hideGui = false;
    rebuildGui();
}

ofParameterGroup ofApp::chainGroup() const {
    ofParameterGroup chain;
    chain.setName("Effect-chain");
    for (size_t i = 0; i < effectChain.size(); ++i) {
        const Effect& effect = effectChain[i];
        ofParameterGroup record;
        // The position in front keeps two effects of the same kind apart and is the number to
        // choose with V1 and V2.
        record.setName(std::to_string(i) + " - " + effect.name);
        record.add(effect.channels);
        // An ofParameter added to a group still refers to the same value, so moving a row on the
        // panel changes the effect in the chain itself.
        for (const ofParameter<int>& p : effect.intParams) record.add(p);
        for (const ofParameter<float>& p : effect.floatParams) record.add(p);
        chain.add(record);
    }
    return chain;
}

void ofApp::rebuildGui() {
    // The panels are emptied and filled anew, but the sliders and buttons are members of the app,
    // so they keep their values and listeners.
    controlPanel.clear();
    controlPanel.setup("", "settings.xml", 10, 10);
    chainPanel.clear();
    chainPanel.setup("", "settings.xml", 10, 10);

    chainPanel.add(chainGroup());
    const int32_t lastPosition = std::max(static_cast<int32_t>(effectChain.size()) - 1, 0);
    // Only the upper limit follows the chain here; the calls that shorten or replace the chain
    // have already pulled the slider values into range.
    v1Slider.setMax(lastPosition);
    v2Slider.setMax(lastPosition);
    chainPanel.add(v1Slider);
    chainPanel.add(v2Slider);
    chainPanel.add(deleteButton);
    chainPanel.add(swapButton);

    controlPanel.add(inputModeSlider);
    controlPanel.add(distanceSlider);
    controlPanel.add(initializationSlider);
    controlPanel.add(transmissionSlider);
    controlPanel.add(edgeModeSlider);
    for (ofxButton& button : addButtons) controlPanel.add(button);
    // These are plain pointers that the app does not own: whoever adds a row must keep it alive as
    // long as the panel may be rebuilt or drawn.
    for (ofxBaseGui* extra : panelExtras) controlPanel.add(extra);
}

ofxBaseGui* ofApp::findPanelControl(const std::string& labelPath) const {
    if (labelPath.empty()) return nullptr;
    // The control panel is searched first, so it wins when both panels have the label. Rows of the
    // chain are made anew by rebuildGui(), so look them up again after a rebuild instead of
    // keeping the pointer.
    ofxBaseGui* control = controlPanel.find(labelPath);
    return control ? control : chainPanel.find(labelPath);
}

void ofApp::drawPanels() {
    if (hideGui) return;
    controlPanel.setPosition(0, 0);
    // Placed again at each draw so that it stays at the right edge when the window is resized: a
    // panel 200 wide in a window of 1024 starts at 824.
    chainPanel.setPosition(static_cast<float>(windowWidth) - chainPanel.getWidth(), 0);
    controlPanel.draw();
    chainPanel.draw();
}

void ofApp::keyPressed(int key) {
    // Capitals count as small letters, so 'S' (83) becomes 's' (115) and Shift or Caps Lock makes
    // no difference; other keys pass through unchanged.
    const int letter = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    if (letter == 's') {
        grabber.videoSettings();
    } else if (letter == 'h') {
        hideGui = !hideGui;
    } else {
        // Reached only when the key is neither 's' nor 'h', so a catalogue row with one of those
        // letters would not respond. The loop does not stop at a match: rows sharing a key would
        // each add their effect.
        for (const EffectKindRow& row : effectCatalogue())
            if (letter == row.key) addEffect(row.kind);
    }
    rebuildGui();
}
