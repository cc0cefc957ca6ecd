#pragma once
// Whether this program is an installed one, and where an installed one keeps its data.
//
// A program is installed when it lies in the install layout GNUInstallDirs gave it at build
// time, wherever the prefix is (/usr, /usr/local, a temporary --prefix): its folder is BINDIR
// (bin) under a prefix that holds DATADIR/kelvane (share/kelvane, which the install puts in
// place). A program run from the build tree is not: it keeps data/ beside itself.
#include <string>

// The data folder of an installed program, $XDG_DATA_HOME/kelvane (else
// ~/.local/share/kelvane); empty when the program at `executable` is not installed.
std::string installedDataFolder(const std::string& executable);

// This process's own executable (from /proc/self/exe); empty when it cannot be read.
std::string runningExecutable();
