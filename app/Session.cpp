#include "Session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AddressSpace.h"
#include "ofNumberText.h"

namespace {

using Clock = RunStats::Clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string describeSetting(const ControlSetting& setting) {
    return "--set \"" + setting.path + "=" + setting.value + "\": ";
}

} // namespace

void Session::configure(const RunOptions& runOptions) {
    options = runOptions;
    takes.configure(runOptions);
    journal.configure(runOptions.journalFolder, runOptions.headless);
    takeJournals.configure(!runOptions.journalFolder.empty() && !runOptions.headless);
}

void Session::setup() {
    std::string replayError;
    const bool replayRefused = !options.replayFolder.empty() &&
        !replay.open(options.replayFolder, options.sizeGiven, options.width, options.height, &replayError);
    if (replay.isOn()) {
        options.width = replay.width();
        options.height = replay.height();
    }
    if (!options.source.empty() || options.device != 0 || !options.replayFolder.empty())
        grabber.setSource(sourceOf(options));
    if (options.headless) grabber.setDeliverEveryFrame(true);
    grabber.setSourceAspect(options.sourceAspect);
    // More bands than cores only wait for each other (and oneTBB warns about them).
    const int32_t cores = FrameWorkspace::cores();
    if (options.threads > cores)
        ofLogNotice() << "--threads " << options.threads << ": " << cores
                      << " cores here; the frame runs on " << cores;
    frameWorkspace.setThreads(std::min(options.threads, cores));
    ofApp::setupAtSize(options.width, options.height);
    if (replayRefused) {
        ofLogError() << replayError;
        stop(2);
        return;
    }
    // The sound kept in the journal is the input's as it came, whatever the takes do.
    if (options.audio && journal.isOn()) {
        journal.keepSound(audio::AudioInput::keptRate, audio::AudioInput::keptChannels);
        takeJournals.keepSound(audio::AudioInput::keptRate, audio::AudioInput::keptChannels);
    }
    journal.allocate(camWidth, camHeight);
    takeJournals.setSize(camWidth, camHeight);
    OutputWindow::logMonitors();
    stage.setup(*this, options, takes, streams);
    if (options.outputMonitor > 0) outputWindow.setup(options.outputMonitor, options.outputFit, stage.output());
    if (wantsLiveControl(options) && !liveControl.setup(*this, options)) {
        stop(2);
        return;
    }
    stage.addControls(liveControl);
    if (options.tempoSource == "audio") liveControl.modulation().tempo.setSource(modulation::TempoSource::audio);
    if (!prepareRun()) return;
    if (options.link) {
        // Joined once the command line and the preset are taken: the session starts from the
        // tempo they set, unless it runs already.
        linkClock.join(liveControl.modulation().tempo);
        if (options.tempoSource != "audio" && options.tempoSource != "free")
            liveControl.modulation().tempo.setSource(modulation::TempoSource::link);
    }
    if (options.audio) {
        const ofSoundSource sound = soundSourceOf(options);
        soundStepped = options.headless && sound.kind == ofSoundSource::Kind::FILE;
        // Stepped, the takes decode the file themselves; the journal keeps what came.
        const bool keepSound = !soundStepped || journal.isOn();
        if (keepSound) soundBuffer.assign(audio::AudioInput::keptCapacity * audio::AudioInput::keptChannels, 0.0f);
        audioInput.start(sound, soundStepped, keepSound);
    }
    streams.setup(options.streams, camWidth, camHeight, 60);
    if (replay.isOn()) takes.replayTimes({replay.soundRate(), replay.soundChannels()});
    takes.start();
    replay.start(!options.headless);
    stats.start(Clock::now());
}

// Everything between set-up and the first frame, in order: keys, settings file, --set.
bool Session::prepareRun() {
    if (options.headless && !grabber.isInitialized()) {
        stop(2); // the grabber has said why
        return false;
    }
    for (unsigned char key : options.keys) keyPressed(key);
    if (!options.presetFile.empty() && !liveControl.loadPresetFile(options.presetFile)) {
        stop(2);
        return false;
    }
    if (!options.settingsFile.empty()) {
        if (!ofLoadSettingsInto(options.settingsFile, {&controlPanel, &chainPanel})) {
            ofLogError() << "--settings \"" << options.settingsFile
                         << "\": no settings could be loaded from it";
            stop(2);
            return false;
        }
    }
    for (const ControlSetting& setting : options.settings) {
        std::string error;
        if (!applySetting(setting, &error)) {
            ofLogError() << error;
            stop(2);
            return false;
        }
    }
    return true;
}

bool Session::applySetting(const ControlSetting& setting, std::string* error) {
    ofxBaseGui* control = control::findControl(*this, setting.path);
    if (!control) {
        *error = describeSetting(setting) + "no control \"" + setting.path + "\" on the panels";
        return false;
    }
    if (auto* slider = dynamic_cast<ofxSlider<int>*>(control)) {
        int value = 0;
        if (!ofParseNumber(setting.value, &value)) {
            *error = describeSetting(setting) + "\"" + setting.path + "\" takes a whole number, not \"" +
                     setting.value + "\"";
            return false;
        }
        *slider = value;
        return true;
    }
    if (auto* slider = dynamic_cast<ofxSlider<float>*>(control)) {
        float value = 0;
        if (!ofParseNumber(setting.value, &value)) {
            *error = describeSetting(setting) + "\"" + setting.path + "\" takes a number, not \"" +
                     setting.value + "\"";
            return false;
        }
        *slider = value;
        return true;
    }
    *error = describeSetting(setting) + "\"" + setting.path + "\" is not a slider";
    return false;
}

void Session::update() {
    if (stopped) return;
    const Clock::time_point start = Clock::now();
    const double frameSeconds = frameClock.seconds(options.headless, framesProcessed, sourceRate());
    if (audioInput.active()) {
        audioInput.read(frameSeconds, &audioValues);
        liveControl.modulation().setAudio(audioValues, audioInput.onsets(), audioInput.beats());
        if (journal.isOn()) {
            uint64_t words[replay::soundValueWords];
            static_assert(audio::VALUE_COUNT + 2 == replay::soundValueWords, "the journal keeps every value");
            for (size_t i = 0; i < audio::VALUE_COUNT; ++i) std::memcpy(&words[i], &audioValues[i], sizeof(double));
            const double counts[2] = {double(audioInput.onsets()), double(audioInput.beats())};
            std::memcpy(&words[audio::VALUE_COUNT], counts, sizeof counts);
            journal.soundValues(words);
            takeJournals.soundValues(words);
        }
        if (audioInput.takeNews(&audioNews))
            for (const audio::AudioInput::News& news : audioNews)
                ofLog(news.problem ? OF_LOG_ERROR : OF_LOG_NOTICE) << news.line;
    }
    linkClock.exchange(liveControl.modulation().tempo);
    bool frameNew = false;
    bool replayed = false;
    // A panel edit since the last update takes over; the edit stays.
    if (replay.stateEdited(*this)) takeOverReplay();
    if (replay.isOn()) {
        // The journal's frame first, with the analysis's values it read: live control then
        // answers and shows that frame's, as it does live (there they come before the frame,
        // which reads them). Its state is the journal's, so nothing live control does first
        // could change the frame.
        ofBackground(100, 100, 100, 255);
        frameNew = replayed = replay.playFrame(*this);
        if (frameNew) {
            startFrameTime();
            passReplayedValues();
        }
        liveControl.update(frameSeconds);
        // An OSC message that sets something takes over, as a key does.
        if (liveControl.takeActed()) takeOverReplay();
        replay.noteState(*this);
    } else {
        liveControl.update(frameSeconds);
        ofApp::update();
        frameNew = grabber.isFrameNew();
    }
    accountFrame();
    const ofPixels& outgoing = stage.outgoing(displayPixels);
    if (frameNew) {
        liveControl.begin();
        takes.addFrame(outgoing, sourceRate(), frameTime);
        if (replayed) passReplayedSound();
        streams.addFrame(outgoing);
        ++framesProcessed;
        stats.frameProcessed();
    }
    passSound();
    stats.addUpdateTime(millisecondsSince(start));

    journal.poll();
    const int takesStatus = takes.poll();
    // A take's journal ends with its take, however the take ended.
    if (takeJournals.isRunning() && !takes.isTakeRunning()) takeJournals.end();
    takeJournals.poll();
    if (const int status = takesStatus) {
        stop(status);
    } else if (options.frames > 0 && framesProcessed >= options.frames) {
        stop(0);
    } else if (replay.isOn()) {
        if (replay.isOver()) stop(0);
    } else if (grabber.isFinished()) {
        // The grabber has said why, in one line: no frame at all is a source that could not
        // start; a failure after frames is one that stopped delivering.
        stop(framesProcessed == 0 ? 2 : grabber.hasFailed() ? 1 : 0);
    } else if (options.headless && !frameNew) {
        // Headless, update waits for the next frame; coming back without one means the
        // source stopped delivering, and waiting on would spin for nothing.
        ofLogError() << "headless run: " << sourceOf(options).describe()
                     << " stopped delivering after " << framesProcessed << " frames";
        stop(1);
    }
    if (options.stats && stats.isPeriodOver(Clock::now())) reportStats();
}

void Session::draw() {
    const Clock::time_point start = Clock::now();
    ofApp::draw();
    liveControl.drawPanels();
    stats.frameDrawn();
    stats.addDrawTime(millisecondsSince(start));
}

// Recordings are finished first: what follows may touch a display that is gone. The last,
// shorter stats period is reported too, so a short run still shows its figures.
void Session::exit() {
    stage.close();
    const bool takesFinished = takes.finish();
    audioInput.stop();
    linkClock.leave();
    const bool journalFinished = journal.finish() & takeJournals.finish();
    outputWindow.close();
    streams.close();
    if (options.stats && stats.hasFrames()) reportStats();
    if (!takesFinished || !journalFinished) ofExit(1);
}

void Session::frameStarting(const ofPixels& camera) {
    startFrameTime();
    journal.frameStarting(*this, camera, grabber.getFrameRate(), int64_t(frameTime));
    takeJournals.frameStarting(*this, camera, grabber.getFrameRate(), frameTime);
}

void Session::startFrameTime() {
    const Clock::time_point now = Clock::now();
    if (!runStarted) {
        runStarted = true;
        runStart = now;
    }
    if (replay.isOn()) {
        frameTime = uint64_t(std::max<int64_t>(0, replay.frameTime()));
    } else if (options.headless) {
        frameTime = sourceRate().timeOf(uint64_t(framesProcessed));
    } else {
        frameTime = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - runStart).count());
    }
}

void Session::passReplayedSound() {
    if (replay.soundFrames() > 0) takes.addSound(replay.sound(), replay.soundFrames(), replay.soundTime());
}

void Session::passReplayedValues() {
    if (const uint64_t* words = replay.values()) {
        audio::AudioValues values{};
        for (size_t i = 0; i < audio::VALUE_COUNT; ++i) std::memcpy(&values[i], &words[i], sizeof(double));
        double counts[2];
        std::memcpy(counts, &words[audio::VALUE_COUNT], sizeof counts);
        liveControl.modulation().setAudio(values, long(counts[0]), long(counts[1]));
    }
}

void Session::passSound() {
    if (!audioInput.keepsSound()) return;
    const size_t capacity = soundBuffer.size() / audio::AudioInput::keptChannels;
    int64_t position = 0;
    Clock::time_point capturedAt;
    while (const size_t frames = audioInput.takeSound(soundBuffer.data(), capacity, &position, &capturedAt)) {
        if (!runStarted) continue; // before the first frame: no take has begun
        const int64_t runTime =
            soundStepped ? int64_t(ofFrameRate(audio::AudioInput::keptRate).timeOf(uint64_t(position)))
                         : std::chrono::duration_cast<std::chrono::nanoseconds>(capturedAt - runStart).count();
        takes.addSound(soundBuffer.data(), frames, runTime);
        journal.addSound(soundBuffer.data(), frames, runTime);
        takeJournals.addSound(soundBuffer.data(), frames, runTime);
    }
}

ofFrameRate Session::sourceRate() const { return replay.isOn() ? replay.sourceRate() : grabber.getFrameRate(); }

void Session::toggleTake() {
    if (ofIsHeadless()) return;
    takes.toggle();
    if (takes.isTakeRunning()) takeJournals.start(takes.livePath());
    else takeJournals.end();
}

// From the replayed state on, frames come from the live source (--source, --device, or the
// camera), opened now.
void Session::takeOverReplay() {
    replay.takeOver();
    options.replayFolder.clear();
    grabber.setSource(sourceOf(options));
    grabber.setup(camWidth, camHeight);
}

// The last whole frame's parts, with its source wait and upload (taken in that frame's
// update) split off the update.
void Session::accountFrame() {
    const ofFrameTimes& last = ofGetFrameTimes();
    if (last.period > 0) {
        FrameParts parts;
        parts.sourceWait = lastSourceWait;
        parts.upload = lastUpload;
        parts.update = last.update - lastSourceWait - lastUpload;
        parts.draw = last.draw;
        parts.present = last.present;
        parts.output = last.output;
        parts.events = last.events;
        parts.idle = last.idle;
        parts.period = last.period;
        stats.addFrameParts(parts);
        stage.addFrame(last.period, lastSourceWait, parts.update + parts.upload, last.draw, last.present);
    }
    lastSourceWait = grabber.lastWaitMilliseconds();
    lastUpload = displayTexture.lastLoadMilliseconds();
}

void Session::reportStats() {
    const std::string parts = stats.partsReport();
    if (!parts.empty()) ofLogNotice() << parts;
    ofLogNotice() << stats.report(Clock::now());
}

void Session::stop(int status) {
    stopped = true;
    ofExit(status);
}
