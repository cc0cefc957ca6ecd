/*
 * Joins the report into one string, a line per fact and each ended by a newline, with the
 * libraries indented two spaces under their heading.
 */
#include "VersionReport.h"

#include <hwy/highway.h>
#include <oneapi/tbb/version.h>

#include "InstructionSetCap.h"
#include "ofLibraryVersions.h"

std::string versionReport(const std::string& programVersion, const std::string& dataFolder) {
    std::string text = "kelvane " + programVersion + "\n";
    text += "frame kernels: " + currentInstructionSet() + "\n";
    text += "data folder: " + dataFolder + "\n";
    text += "libraries:\n";
    for (const auto& [name, version] : ofLibraryVersions())
        text += "  " + name + " " + version + "\n";
    // This asks the library loaded at run time, which may be newer than the headers used for the
    // build.
    text += std::string("  oneTBB ") + TBB_runtime_version() + "\n";
    // Highway is compiled in (its headers choose the kernels), so its version is the build's.
    text += "  Highway " + std::to_string(HWY_MAJOR) + "." + std::to_string(HWY_MINOR) + "." +
            std::to_string(HWY_PATCH) + "\n";
    return text;
}
