#pragma once
// The versions of the libraries the kit runs on, as loaded at run time where the library can
// say (GStreamer, GLFW, Dear ImGui, liblo, RtMidi), else as built (pugixml).
#include <string>
#include <utility>
#include <vector>

// Name and version, one pair per library, in a fixed order.
std::vector<std::pair<std::string, std::string>> ofLibraryVersions();
