#include "Stage.h"

namespace stage {

void Stage::setup(ofApp& app, const RunOptions& options, const Takes& takes, const Streams& streams) {
    takes_ = &takes;
    streams_ = &streams;
    output_.setup(app.displayTexture, options.blackoutFade);
    panic_.setup(app, output_, !options.headless);
    if (options.headless) return;
    escapeGuard_.start();
    ofSetEscapeHandler([this] { return escapeGuard_.escapePressed(showOn(), EscapeGuard::Clock::now()); });
}

void Stage::addControls(control::LiveControl& live) {
    if (live.active()) panic_.addControls(live);
}

void Stage::close() {
    ofSetEscapeHandler(nullptr);
    escapeGuard_.stop();
    panic_.close();
}

bool Stage::keyPressed(int key) { return panic_.keyPressed(key); }

const ofPixels& Stage::outgoing(const ofPixels& live) {
    output_.advance(OutputPicture::Clock::now());
    return output_.picture(live);
}

bool Stage::showOn() const {
    return (takes_ && takes_->isRecording()) || (streams_ && streams_->active()) || ofHasOutputWindow();
}

} // namespace stage
