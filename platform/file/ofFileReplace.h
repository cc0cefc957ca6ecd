#pragma once
// Writing a file so that a crash, a signal or a full disk never leaves it half-written: the
// bytes go to a temporary file beside it, which is synced and renamed over the old one.
#include <string>

// False with the reason in *problem; the old file (if any) is then as it was.
bool ofReplaceFile(const std::string& path, const std::string& bytes, std::string* problem);
