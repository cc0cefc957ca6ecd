#pragma once
// KELVANE_SIMD=avx512|avx2|sse4|scalar caps the instruction sets the frame kernels may use, so
// that every vector path can be run, tested and measured on one machine.
#include <string>

// Caps the kernels at the named instruction set (and everything below it the processor has).
// An empty or null name lifts the cap. False, with the accepted names in *error, otherwise.
bool capInstructionSets(const char* name, std::string* error);

// The cap from KELVANE_SIMD in the environment, applied at start by the program, the tests and
// the benchmarks.
bool capInstructionSetsFromEnvironment(std::string* error);

// The instruction set the kernels run on now, as Highway names it.
std::string currentInstructionSet();
