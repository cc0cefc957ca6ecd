#pragma once
// KELVANE_SIMD=avx512|avx512bw|avx2|sse4|scalar (x86) or sve2|sve|neon (64-bit Arm) caps the
// instruction sets the frame kernels may use, so that every vector path can be run, tested and
// measured on one machine.
#include <string>
#include <vector>

// Caps the kernels at the named instruction set (and everything below it the processor has).
// An empty or null name lifts the cap. False, with the accepted names in *error, otherwise.
bool capInstructionSets(const char* name, std::string* error);

// The cap from KELVANE_SIMD in the environment, applied at start by the program, the tests and
// the benchmarks.
bool capInstructionSetsFromEnvironment(std::string* error);

// The names this build accepts, best first.
std::vector<std::string> instructionSetCapNames();

// The instruction set the kernels run on now, as Highway names it.
std::string currentInstructionSet();
