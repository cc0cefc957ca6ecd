#pragma once
// The command line of one run: where frames come from, whether a window opens, what is done
// to the instrument before the first frame, and what is written.
#include <string>
#include <vector>

#include "ofSoundInput.h"
#include "ofVideoSource.h"
#include "ofVideoStreamTarget.h"
#include "output/PictureFit.h"

// One "--set PATH=VALUE": a control by its label path and the value as typed.
struct ControlSetting {
    std::string path;
    std::string value;
};

struct RunOptions {
    int device = 0;
    std::string source; // "test", a path, a pattern or a URI; empty: the camera
    bool headless = false;
    long frames = 0; // processed camera frames before the run ends; 0: no limit
    std::string keys;
    std::vector<ControlSetting> settings;
    std::string settingsFile;
    std::string recordPath;
    std::string recordFolder; // F9 takes; empty: the user's videos folder + /Kelvane
    std::string journalFolder; // --journal: where the performance is journaled (app/replay)
    std::string replayFolder;  // --replay: the journal played instead of a source
    bool stats = false;
    int outputMonitor = 0; // the output window's monitor, from 1; 0: none
    PictureFit outputFit = PictureFit::FIT;
    std::vector<ofVideoStreamTarget> streams;
    bool help = false;
    bool version = false;
    // Live control (app/control): any of these opens it.
    std::string dataFolder;  // presets and the MIDI map (and settings.xml); empty: data/ beside the program
                             // (an installed program: the user's, see InstalledDataFolder.h)
    std::string presetFile;  // loaded at start
    int oscPort = 0;         // 0: no OSC
    std::string oscHost;     // the address --osc listens on; empty: every interface
    std::string oscAllow;    // NET[,NET...] that may control besides this computer
    std::string oscFeedback; // HOST:PORT that hears every change
    bool midi = false;
    std::string midiName; // connect to input ports whose name holds it
    std::string midiMapFile;
    bool audio = false;      // --audio: sound in, analysed (app/audio)
    std::string audioSource; // "", "default", "jack" or a file
    std::string tempoSource; // --tempo-source: "", "free", "audio" or "link" (app/modulation/Tempo.h)
    bool link = false;       // --link: join a Link session (app/modulation/LinkClock.h)
    int width = 512; // the capture size: camera, field, chain, picture and recording
    int height = 384;
    bool sizeGiven = false; // --size was given (a replay checks it against its journal)
    ofVideoAspect sourceAspect = OF_VIDEO_ASPECT_STRETCH;
    int threads = 0; // cores the fast frame runs on; 0: all of them
    float uiScale = 0; // the panels' pixels per unit; 0: the monitor's content scale
    double blackoutFade = 0.5; // seconds the blackout takes to fade out and back
};

// Whether any live-control option was given (without one the instrument is as it always was).
bool wantsLiveControl(const RunOptions& options);

// Reads argv[1..argc-1]. On a bad command line returns false with a message naming the
// option and what is wrong with it in *error.
bool parseRunOptions(int argc, const char* const argv[], RunOptions* options, std::string* error);

// What the options name outside the program, before anything is opened or written: the
// settings file, the data folder, the recording and the takes' folder, the streams' hosts and
// ports, the journal's folder. False with one message in *error (the run ends with status 2).
bool checkRunOptionsBeforeStart(const RunOptions& options, std::string* error);

// What --audio listens to.
ofSoundSource soundSourceOf(const RunOptions& options);
// What the grabber reads from for these options.
ofVideoSource sourceOf(const RunOptions& options);
// A live source never ends on its own.
bool isLiveSource(const ofVideoSource& source);

// The largest capture size --size takes.
constexpr int maxCaptureWidth = 3840;
constexpr int maxCaptureHeight = 2160;

// The text of --help, with the keys section (Session::keysHelp()) before the exit status.
std::string runOptionsHelp(const std::string& keys = "");
