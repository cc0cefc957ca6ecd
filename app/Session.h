#pragma once
// One run of the instrument with its command line: the source it reads, the keys and
// settings applied before the first frame, the recording, the frame limit and the stats.
#include "FrameClock.h"
#include "LinkClock.h"
#include "LiveControl.h"
#include "RunOptions.h"
#include "RunStats.h"
#include "SessionKey.h"
#include "audio/AudioInput.h"
#include "ofApp.h"
#include "output/OutputWindow.h"
#include "output/Streams.h"
#include "output/Takes.h"
#include "replay/Journal.h"
#include "replay/Replay.h"
#include "replay/TakeJournals.h"
#include "stage/Stage.h"

class Session : public ofApp {
  public:
    // No constructor, like ofApp: created value-initialised, then handed its run here before
    // the main loop starts.
    void configure(const RunOptions& runOptions);

    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;
    // The first row of keys() that takes the key, else the instrument's letter keys.
    void keyPressed(int key) override;
    void frameStarting(const ofPixels& camera) override;

    // Sets one control by its label path, as typed; false with a message naming it otherwise.
    bool applySetting(const ControlSetting& setting, std::string* error);

    // The keys a run adds to the instrument's letter keys, in the order they are tried
    // (SessionKeys.cpp), and the --help section that lists them.
    static const std::vector<SessionKey>& keys();
    static std::string keysHelp();

  private:
    // The row's key, its Ctrl and its when hold now.
    bool keyApplies(const SessionKey& row, int key) const;
    // F9: a take starts or ends, its journal with it.
    void toggleTake();
    bool prepareRun();
    // The rate of the frames: the source's, or the journal's when replaying.
    ofFrameRate sourceRate() const;
    void takeOverReplay();
    // Ends the loop after this frame with the status; nothing more is processed.
    void stop(int status);
    void accountFrame();
    // The coming frame's time, ns since the run's first frame: headless the source's frame
    // period times the frames done, in a window the steady clock; a replay's, as journaled.
    void startFrameTime();
    // The sound input's kept sound since the last frame, to the takes and the journal.
    void passSound();
    // A replayed frame's sound, to the takes, and the analysis's values it read, to the
    // modulation (its meters and queries), as journaled.
    void passReplayedSound();
    void passReplayedValues();
    void reportStats();

    RunOptions options;
    Takes takes;
    RunStats stats;
    long framesProcessed;
    bool stopped;
    // The last update's wait for the source and upload, for the frame's accounting.
    double lastSourceWait;
    double lastUpload;
    OutputWindow outputWindow;
    Streams streams;
    modulation::FrameClock frameClock;
    modulation::LinkClock linkClock;
    audio::AudioInput audioInput;
    audio::AudioValues audioValues;
    std::vector<audio::AudioInput::News> audioNews;
    std::vector<float> soundBuffer;     // sized at set-up: the frame moves sound through it
    bool soundStepped;                  // headless with a file: sound placed by its place in the file
    bool runStarted;
    uint64_t frameTime;                 // the frame's, for the takes and the journal
    std::chrono::steady_clock::time_point runStart; // the first frame's
    replay::Journal journal;
    replay::Replay replay;
    replay::TakeJournals takeJournals;
    stage::Stage stage;

  public:
    // OSC, MIDI, presets: opened only when an option asks for it.
    control::LiveControl liveControl;
};
