#pragma once
// Writing a file so that a crash, a signal or a full disk never leaves it half-written: the
// bytes go to a temporary file beside it, which is synced and renamed over the old one.
#include <string>

// The file a path finally names: symbolic links followed, relative ones from their folder.
std::string ofFollowLinks(std::string path);

// False with the reason in *problem; the old file (if any) is then as it was. A link is
// followed and its target replaced; the new file keeps the old one's mode (and owner, where
// that is allowed).
bool ofReplaceFile(const std::string& path, const std::string& bytes, std::string* problem);
