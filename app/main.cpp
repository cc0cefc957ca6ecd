#include <filesystem>
#include <iostream>

#include "RunOptions.h"
#include "SettingsFile.h"
#include "Session.h"
#include "ofDataPath.h"
#include "ofMain.h"

namespace {

// The recorder is set up before the window and the camera, at the capture size the
// instrument will use.
constexpr int recordFps = 60;

// Checks what can be checked before anything starts; false after one clear message.
bool startRecorder(const RunOptions& options, ofVideoRecorder* recorder) {
    std::string error;
    if (!recorder->setup(options.recordPath, options.width, options.height, recordFps, &error)) {
        ofLogError() << "--record: " << error;
        return false;
    }
    // Headless runs lose no frame; a performance never waits for the encoder.
    recorder->setBlocking(options.headless);
    return true;
}

int finishRecording(ofVideoRecorder* recorder, int status) {
    const bool finished = recorder->close();
    if (recorder->framesDropped() > 0) {
        ofLogWarning() << "recording dropped " << recorder->framesDropped() << " of "
                       << recorder->framesWritten() + recorder->framesDropped()
                       << " frames: the encoder fell behind";
    }
    if (!finished) {
        ofLogError() << "the recording could not be finished";
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    RunOptions options;
    std::string error;
    if (!parseRunOptions(argc, argv, &options, &error)) {
        ofLogError() << error << " (kelvane --help lists the options)";
        return 2;
    }
    if (options.help) {
        std::cout << runOptionsHelp();
        return 0;
    }
    if (!options.settingsFile.empty()) {
        // Before anything is opened or written: a pipe, a folder or a huge file ends it here.
        const SettingsRead settings = readSettingsFile(options.settingsFile);
        if (settings.status != SettingsStatus::ok) {
            ofLogError() << "--settings \"" << options.settingsFile << "\": " << settings.problem;
            return 2;
        }
    }
    if (!options.dataFolder.empty())
        ofSetDataPathRoot(std::filesystem::absolute(options.dataFolder).lexically_normal().string());
    ofVideoRecorder recorder;
    const bool recording = !options.recordPath.empty();
    if (recording && !startRecorder(options, &recorder)) return 2;

    if (options.headless) {
        ofSetupHeadless(1024, 768);
    } else {
        ofSetupOpenGL(1024, 768, OF_WINDOW);
    }
    Session* session = new Session();
    session->configure(options, recording ? &recorder : nullptr);
    const int status = ofRunApp(session);
    return recording ? finishRecording(&recorder, status) : status;
}
