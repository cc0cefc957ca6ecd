/*
 * Builds a list of library name and version pairs, asking each library at run time except pugixml,
 * whose number is fixed by the header at compile time.
 */
#include "ofLibraryVersions.h"

#include <GLFW/glfw3.h>
#include <gst/gst.h>
#include <imgui.h>
#include <lo/lo.h>
#include <pugixml.hpp>
#include <RtMidi.h>

namespace {

std::string dotted(int major, int minor, int micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

} // namespace

std::vector<std::pair<std::string, std::string>> ofLibraryVersions() {
    std::vector<std::pair<std::string, std::string>> versions;
    // The nano part is fetched because the call fills four numbers, but it is left out of the
    // text.
    guint gstMajor = 0, gstMinor = 0, gstMicro = 0, gstNano = 0;
    gst_version(&gstMajor, &gstMinor, &gstMicro, &gstNano); // needs no gst_init
    versions.emplace_back("GStreamer", dotted(static_cast<int>(gstMajor), static_cast<int>(gstMinor),
                                              static_cast<int>(gstMicro)));
    int glfwMajor = 0, glfwMinor = 0, glfwRevision = 0;
    // Like the GStreamer query, this may run before the library is initialised, so no window or
    // display is needed.
    glfwGetVersion(&glfwMajor, &glfwMinor, &glfwRevision);
    versions.emplace_back("GLFW", dotted(glfwMajor, glfwMinor, glfwRevision));
    versions.emplace_back("Dear ImGui", ImGui::GetVersion());
    // 1130 is 1.13; pugixml has no run-time query.
    versions.emplace_back("pugixml", std::to_string(PUGIXML_VERSION / 1000) + "." +
                                         std::to_string(PUGIXML_VERSION % 1000 / 10));
    // Only the version text is wanted, so the numeric and extra outputs are passed as null; the
    // zeroed buffer starts as an empty string.
    char lo[32] = {};
    lo_version(lo, sizeof lo, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    versions.emplace_back("liblo", lo);
    versions.emplace_back("RtMidi", RtMidi::getVersion());
    return versions;
}
