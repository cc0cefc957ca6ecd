/*
 * Joins the output picture, the panic controls, the status line and the Escape guard, and passes
 * the run's calls on to them. setup() comes first and keeps the addresses of the takes and
 * streams, which must outlive their use here. A headless run sets up only the output and the panic
 * controls; window_ then keeps calls away from the status line.
 */
#include "Stage.h"

namespace stage {

void Stage::setup(Instrument& app, const RunOptions& options, const Takes& takes, const Streams& streams) {
    takes_ = &takes;
    streams_ = &streams;
    output_.setup(app.pictureTexture(), options.blackoutFade);
    panic_.setup(app, output_, !options.headless);
    window_ = !options.headless;
    if (options.headless) return;
    // Shown from the start in a run that uses the stage; F3 shows it in any other.
    const bool stageRun = options.outputMonitor > 0 || !options.streams.empty() || wantsLiveControl(options);
    statusLine_.setup({&takes, &streams, &output_, options.oscPort, options.midi}, stageRun);
    escapeGuard_.start();
    ofSetEscapeHandler([this] { return escapeGuard_.escapePressed(showOn(), EscapeGuard::Clock::now()); });
}

void Stage::addControls(control::LiveControl& live) {
    if (live.active()) panic_.addControls(live);
}

void Stage::close() {
    // The handler captures this object, so it is removed before the guard it asks is stopped.
    ofSetEscapeHandler(nullptr);
    escapeGuard_.stop();
    panic_.close();
    statusLine_.close();
}

void Stage::toggleStatusLine() {
    if (window_) statusLine_.toggle();
}

void Stage::addFrame(double period, double sourceWait, double update, double draw, double present) {
    if (window_) statusLine_.addFrame(period, sourceWait, update, draw, present, StatusLine::Clock::now());
}

const ofPixels& Stage::outgoing(const ofPixels& live) {
    // Advanced to the present time first, so the picture chosen next reflects it.
    output_.advance(OutputPicture::Clock::now());
    return output_.picture(live);
}

bool Stage::showOn() const {
    return (takes_ && takes_->isRecording()) || (streams_ && streams_->active()) || ofHasOutputWindow();
}

} // namespace stage
