#include "InstructionSetCap.h"

// The kernels are compiled for AVX3_DL too (FrameKernels.cpp); so is the name reported here.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#include <hwy/targets.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Highway's generic fallbacks; which of them is compiled depends on the build.
constexpr int64_t scalarTargets = HWY_SCALAR | HWY_EMU128;

struct CapName {
    const char* name;
    int64_t allowed;
};

constexpr CapName capNames[] = {
    {"avx512", HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | scalarTargets},
    {"avx2", HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | scalarTargets},
    {"sse4", HWY_SSE4 | HWY_SSSE3 | scalarTargets},
    {"scalar", scalarTargets},
};

} // namespace

bool capInstructionSets(const char* name, std::string* error) {
    hwy::SetSupportedTargetsForTest(0);
    if (name == nullptr || *name == '\0') return true;
    for (const CapName& cap : capNames) {
        if (std::strcmp(name, cap.name) != 0) continue;
        hwy::SetSupportedTargetsForTest(hwy::SupportedTargets() & cap.allowed);
        return true;
    }
    *error = std::string("KELVANE_SIMD=\"") + name + "\": expected avx512, avx2, sse4 or scalar";
    return false;
}

bool capInstructionSetsFromEnvironment(std::string* error) {
    return capInstructionSets(std::getenv("KELVANE_SIMD"), error);
}

std::string currentInstructionSet() {
    const int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    // The best target is the lowest bit on x86 and Arm alike.
    return targets == 0 ? "none" : hwy::TargetName(targets & -targets);
}
