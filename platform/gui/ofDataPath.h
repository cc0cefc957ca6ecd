#pragma once
// The data folder: "data" beside the executable, where the settings file lives.
#include <string>

// The folder's path: the one chosen with ofSetDataPathRoot, else data/ beside the executable
// (from /proc/self/exe).
std::string ofDataFolder();
// Chooses another data folder for the rest of the run (empty: back to the default).
void ofSetDataPathRoot(const std::string& folder);
// A relative path is taken inside the data folder; an absolute one stays as it is.
std::string ofToDataPath(const std::string& path);

// The user's videos folder as the desktop names it: XDG_VIDEOS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else $HOME/Videos.
std::string ofUserVideosFolder();
