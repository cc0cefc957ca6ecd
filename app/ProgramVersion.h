#pragma once
// The program's version, written at build time (cmake/ProgramVersion.cmake): the project's
// version, and `git describe` where the source is a git checkout.
const char* programVersion();
