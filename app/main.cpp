/*
 * Turns the command line into a printed answer or a running session. The instruction-set cap is
 * taken from the environment before the options are parsed. Help and version print to standard
 * output and return 0; a bad environment value, option or pre-start check is logged and returns 2.
 * Otherwise the data folder is set before the window or headless setup, and the session is
 * configured before the run loop gets it.
 */
#include <filesystem>
#include <iostream>

#include "InstalledDataFolder.h"
#include "InstructionSetCap.h"
#include "ProgramVersion.h"
#include "RunOptions.h"
#include "Session.h"
#include "ofDataPath.h"
#include "VersionReport.h"
#include "ofMain.h"

int main(int argc, char* argv[]) {
    std::string simdError;
    if (!capInstructionSetsFromEnvironment(&simdError)) {
        ofLogError() << simdError;
        return 2;
    }
    RunOptions options;
    std::string error;
    if (!parseRunOptions(argc, argv, &options, &error)) {
        ofLogError() << error << " (kelvane --help lists the options)";
        return 2;
    }
    if (options.help) {
        std::cout << runOptionsHelp(Session::keysHelp());
        return 0;
    }
    // An installed program keeps the performer's data in their own folder, as --data would.
    const std::string installedData = options.dataFolder.empty() ? installedDataFolder(runningExecutable()) : "";
    // A folder given by the user wins: the installed one is looked up only while dataFolder is
    // empty.
    if (!installedData.empty()) options.dataFolder = installedData;
    if (options.version) {
        if (!options.dataFolder.empty())
            ofSetDataPathRoot(std::filesystem::absolute(options.dataFolder).lexically_normal().string());
        std::cout << versionReport(programVersion(), ofDataFolder());
        return 0;
    }
    // Nothing is written before the whole command line is known to be good.
    if (!checkRunOptionsBeforeStart(options, &error)) {
        ofLogError() << error;
        return 2;
    }
    if (!options.dataFolder.empty())
        ofSetDataPathRoot(std::filesystem::absolute(options.dataFolder).lexically_normal().string());

    ofEndOnSignals();
    if (options.headless) {
        ofSetupHeadless(1024, 768);
    } else {
        ofSetGuiScale(options.uiScale);
        ofSetupOpenGL(1024, 768, OF_WINDOW);
    }
    Session* session = new Session();
    session->configure(options);
    return ofRunApp(session);
}
