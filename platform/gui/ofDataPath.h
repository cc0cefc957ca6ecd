#pragma once
// The data folder: "data" beside the executable, where the settings file lives.
#include <string>

// The folder's absolute path (from /proc/self/exe).
std::string ofDataFolder();
// A relative path is taken inside the data folder; an absolute one stays as it is.
std::string ofToDataPath(const std::string& path);
