#pragma once
// The text of --version: the program's version, the instruction set the frame kernels chose,
// the data folder, and the libraries it runs on.
#include <string>

std::string versionReport(const std::string& programVersion, const std::string& dataFolder);
