#include "EscapeGuard.h"

#include "ofMain.h"
#include "ofxStatusBadge.h"

namespace stage {

namespace {

constexpr int kPromptColour = 0xffb020; // amber: a question, not an error

} // namespace

EscapeGuard::~EscapeGuard() { stop(); }

void EscapeGuard::start() {
    if (overlay_ < 0) overlay_ = ofAddOverlay([this] { drawPrompt(); });
}

void EscapeGuard::stop() {
    if (overlay_ >= 0) ofRemoveOverlay(overlay_);
    overlay_ = -1;
}

bool EscapeGuard::escapePressed(bool showOn, Clock::time_point now) {
    if (!showOn || asking(now)) return true;
    asked_ = true;
    askedAt_ = now;
    ofLogNotice() << "Escape: the show is on; press Escape again within 3 s to end it";
    return false;
}

bool EscapeGuard::asking(Clock::time_point now) const { return asked_ && now - askedAt_ < confirmTime; }

// In the middle of the control window, over everything: overlays come after the picture was
// handed to the takes and streams, and the output window never draws them.
void EscapeGuard::drawPrompt() const {
    if (!asking(Clock::now())) return;
    const float width = ofxStatusBadgeWidth(prompt);
    const float height = ofxStatusBadgeHeight();
    ofxDrawStatusBadge((static_cast<float>(ofGetWidth()) - width) / 2, (static_cast<float>(ofGetHeight()) - height) / 2,
                       kPromptColour, prompt);
}

} // namespace stage
