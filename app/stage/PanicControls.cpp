/*
 * Leads keys, OSC commands and panel buttons to the same two toggles, which act on the output
 * picture. Whether each control is on is read back from that picture and not kept here, so every
 * way in sees what another changed. setup() must come before addControls() and the toggles, which
 * use the pointers it stores. The callbacks hold this object, so it must outlive their use.
 */
#include "PanicControls.h"

#include <cmath>

#include "ofxStatusBadge.h"

namespace stage {

namespace {

constexpr int kBlackoutColour = 0x8080ff;
constexpr int kFreezeColour = 0x40e0ff;
constexpr const char* kBlackoutAddress = "/kelvane/blackout";
constexpr const char* kFreezeAddress = "/kelvane/freeze";

// None: a query (1 on, 0 off). A number sets it (0 off, anything else on); "toggle" (a MIDI
// pad, a learnt button) switches it.
control::Mistake runSwitch(const std::vector<control::ControlArg>& args, bool on, void (PanicControls::*toggle)(),
                           PanicControls& controls, control::ControlArg* answer, bool* answered) {
    using control::ControlArg;
    using control::Mistake;
    if (args.empty()) {
        *answer = ControlArg::integer(on ? 1 : 0);
        *answered = true;
        return Mistake::none;
    }
    if (args.size() != 1) return Mistake::wrongType;
    const ControlArg& arg = args[0];
    if (arg.type == ControlArg::TEXT) {
        // Text is an accepted type with one accepted value: "on" gives outOfRange, not wrongType.
        if (arg.text != "toggle") return Mistake::outOfRange;
        (controls.*toggle)();
        return Mistake::none;
    }
    if (arg.type != ControlArg::INT && arg.type != ControlArg::FLOAT) return Mistake::wrongType;
    // NaN compares unequal to 0, so without this check it would count as on.
    if (!std::isfinite(arg.number)) return Mistake::notFinite;
    // There is only a toggle to call, so a number acts only when it differs from the present
    // state: 1 while on changes nothing, 0 while on switches it off.
    if ((arg.number != 0) != on) (controls.*toggle)();
    return Mistake::none;
}

} // namespace

PanicControls::~PanicControls() { close(); }

void PanicControls::setup(Instrument& app, OutputPicture& output, bool window) {
    app_ = &app;
    output_ = &output;
    // A negative id means no overlay, so a repeated setup() does not add a second one.
    if (window && overlay_ < 0) overlay_ = ofAddOverlay([this] { drawMarks(); });
}

void PanicControls::addControls(control::LiveControl& live) {
    live_ = &live;
    live.addCommand("blackout", [this](const std::vector<control::ControlArg>& args, control::ControlArg* answer,
                                       bool* answered) {
        // The state is read when the command runs, not when it is registered.
        return runSwitch(args, output_->blackout(), &PanicControls::toggleBlackout, *this, answer, answered);
    });
    live.addCommand("freeze", [this](const std::vector<control::ControlArg>& args, control::ControlArg* answer,
                                     bool* answered) {
        return runSwitch(args, output_->frozen(), &PanicControls::toggleFreeze, *this, answer, answered);
    });
    blackoutButton_.setup("Blackout (F5)");
    freezeButton_.setup("Freeze (F6)");
    blackoutButton_.addListener(this, &PanicControls::blackoutClicked);
    freezeButton_.addListener(this, &PanicControls::freezeClicked);
    app_->addPanelRow(&blackoutButton_);
    app_->addPanelRow(&freezeButton_);
    app_->rebuildPanels();
}

void PanicControls::blackoutClicked() {
    // When learnTarget() takes the click, the picture stays as it is. live_ is set before the
    // listeners are added, so no click finds it null.
    if (!live_->learnTarget(kBlackoutAddress, "toggle")) toggleBlackout();
}

void PanicControls::freezeClicked() {
    if (!live_->learnTarget(kFreezeAddress, "toggle")) toggleFreeze();
}

void PanicControls::close() {
    if (overlay_ >= 0) ofRemoveOverlay(overlay_);
    overlay_ = -1;
}

void PanicControls::toggleBlackout() { output_->toggleBlackout(OutputPicture::Clock::now(), app_->picture()); }

void PanicControls::toggleFreeze() { output_->toggleFreeze(app_->picture()); }

// At the top of the control window, between the panels: never on the output, in takes or
// streams (overlays come after the picture was handed on).
void PanicControls::drawMarks() const {
    // A null entry is a mark that is off; both loops below pass over it.
    const char* marks[2] = {output_->blackout() ? "BLACKOUT (F5)" : nullptr, output_->frozen() ? "FROZEN (F6)" : nullptr};
    const int colours[2] = {kBlackoutColour, kFreezeColour};
    float width = 0;
    for (const char* mark : marks)
        if (mark) width += ofxStatusBadgeWidth(mark) + 8.0f;
    // The sum counts a gap of 8 after each badge, the last included. Widths of 100 and 80 make
    // 196, so in a window 1000 wide the badges start at 402 and 510.
    float x = (static_cast<float>(ofGetWidth()) - width) / 2;
    for (int i = 0; i < 2; ++i) {
        if (!marks[i]) continue;
        ofxDrawStatusBadge(x, 10.0f, colours[i], marks[i]);
        x += ofxStatusBadgeWidth(marks[i]) + 8.0f;
    }
}

} // namespace stage
