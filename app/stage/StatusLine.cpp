/*
 * Averages frame timings and draws them beside the state marks as an overlay. addFrame() sums each
 * frame's parts and, once the refresh time has passed, writes the averages as text that draw()
 * shows until the next write. The other states are read through sources_ at each draw, so what it
 * points to must stay alive until close().
 */
#include "StatusLine.h"

#include "ofMain.h"
#include "ofxStatusPlate.h"

namespace stage {

namespace {

constexpr auto kRefresh = std::chrono::milliseconds(500);
constexpr int kOff = 0x707070;
constexpr int kFigures = 0xe0e0e0;
constexpr int kRec = 0xff4040;
constexpr int kOn = 0x40e040;
constexpr int kBlackout = 0x8080ff;
constexpr int kFreeze = 0x40e0ff;
constexpr int kWarning = 0xffb020;
constexpr int kError = 0xff4040;

} // namespace

StatusLine::~StatusLine() { close(); }

void StatusLine::setup(const Sources& sources, bool shown) {
    sources_ = sources;
    shown_ = shown;
    since_ = Clock::now();
    lastWarning_.start();
    if (overlay_ < 0) overlay_ = ofAddOverlay([this] { draw(); });
    // Written once, as the port does not change after setup; without a port the plain "OSC" stays.
    if (sources_.oscPort > 0) std::snprintf(osc_, sizeof osc_, "OSC %d", sources_.oscPort);
}

void StatusLine::close() {
    lastWarning_.stop();
    if (overlay_ >= 0) ofRemoveOverlay(overlay_);
    overlay_ = -1;
}

void StatusLine::addFrame(double period, double sourceWait, double update, double draw, double present,
                          Clock::time_point now) {
    ++frames_;
    period_ += period;
    wait_ += sourceWait;
    update_ += update;
    draw_ += draw;
    present_ += present;
    // period_ is a divisor below, so nothing is written while it is 0; the sums are kept and go on
    // growing until both conditions hold.
    if (now - since_ < kRefresh || period_ <= 0) return;
    const double n = frames_;
    // With 30 frames, periods summing to 500 ms give 60.0 fps, and waits summing to 90 ms give 3.0
    // a frame.
    std::snprintf(figures_, sizeof figures_, "%.1f fps  wait %.1f  update %.1f  draw %.1f  present %.1f ms",
                  1000.0 * n / period_, wait_ / n, update_ / n, draw_ / n, present_ / n);
    frames_ = 0;
    period_ = wait_ = update_ = draw_ = present_ = 0;
    since_ = now;
}

void StatusLine::draw() {
    if (!shown_) return;
    const bool recording = sources_.takes && sources_.takes->isRecording();
    const size_t streams = sources_.streams ? sources_.streams->count() : 0;
    if (streams > 0)
        std::snprintf(streams_, sizeof streams_, "STREAM %zu", streams);
    const bool blackout = sources_.output && sources_.output->blackout();
    const bool frozen = sources_.output && sources_.output->frozen();
    // The pieces below point into this copy, so a line logged by another thread during the draw
    // cannot change the text being drawn.
    lastWarning_.read(&message_);
    // Serial 0 means nothing was logged yet, whatever the time says.
    const bool warning = message_.serial != 0 && Clock::now() - message_.at < warningTime;
    const ofxStatusPiece pieces[] = {
        {figures_, kFigures, true},
        {rec_, recording ? kRec : kOff, true},
        {streams_, streams > 0 ? kOn : kOff, false},
        {osc_, sources_.oscPort > 0 ? kOn : kOff, false},
        {"MIDI", sources_.midi ? kOn : kOff, false},
        {"BLACKOUT", blackout ? kBlackout : kOff, false},
        {"FREEZE", frozen ? kFreeze : kOff, false},
        {message_.text, message_.level >= OF_LOG_ERROR ? kError : kWarning, true},
    };
    // The warning is the last piece, so a count of 7 leaves it out and keeps the others.
    ofxDrawStatusPlate(pieces, warning ? 8 : 7, 10.0f);
}

} // namespace stage
