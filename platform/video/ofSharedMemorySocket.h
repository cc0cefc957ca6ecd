#pragma once
// The control socket of a shared-memory stream (shmsink), where readers (shmsrc) connect.
#include <string>

// Empty when `path` can take the socket: its folder exists and nothing is there, or only a
// socket no program listens at (left by a run that ended without removing it; it is removed).
// Otherwise why not: a file of another kind is never touched, and a socket another program
// still serves is never taken from it.
std::string ofPrepareSharedMemorySocket(const std::string& path);
