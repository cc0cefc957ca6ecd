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

// Each architecture names its own instruction sets, best first; a name from another one is
// refused rather than quietly meaning scalar. On 64-bit Arm NEON is the floor: every such
// processor has it, so Highway builds nothing below it (a scalar cap would leave no target and
// run NEON under the name "none").
#if HWY_ARCH_ARM_A64
constexpr int64_t sveTargets = HWY_SVE | HWY_SVE_256;
constexpr int64_t sve2Targets = HWY_SVE2 | HWY_SVE2_128;
constexpr CapName capNames[] = {
    {"sve2", sve2Targets | sveTargets | HWY_NEON},
    {"sve", sveTargets | HWY_NEON},
    {"neon", HWY_NEON},
};
#elif HWY_ARCH_X86
// avx512bw is AVX-512 without Ice Lake's byte permutes (VBMI), as Skylake-X to Cooper Lake
// have it: the chain look-up takes another form there, which a newer processor can run too.
constexpr CapName capNames[] = {
    {"avx512", HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | scalarTargets},
    {"avx512bw", HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | scalarTargets},
    {"avx2", HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | scalarTargets},
    {"sse4", HWY_SSE4 | HWY_SSSE3 | scalarTargets},
    {"scalar", scalarTargets},
};
#else
constexpr CapName capNames[] = {{"scalar", scalarTargets}};
#endif

// "a, b, c or d"; "a, b or c"
std::string acceptedNames() {
    std::string names;
    const size_t count = sizeof(capNames) / sizeof(capNames[0]);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) names += i + 1 == count ? " or " : ", ";
        names += capNames[i].name;
    }
    return names;
}

} // namespace

bool capInstructionSets(const char* name, std::string* error) {
    hwy::SetSupportedTargetsForTest(0);
    if (name == nullptr || *name == '\0') return true;
    for (const CapName& cap : capNames) {
        if (std::strcmp(name, cap.name) != 0) continue;
        hwy::SetSupportedTargetsForTest(hwy::SupportedTargets() & cap.allowed);
        return true;
    }
    *error = std::string("KELVANE_SIMD=\"") + name + "\": expected " + acceptedNames();
    return false;
}

bool capInstructionSetsFromEnvironment(std::string* error) {
    return capInstructionSets(std::getenv("KELVANE_SIMD"), error);
}

std::vector<std::string> instructionSetCapNames() {
    std::vector<std::string> names;
    for (const CapName& cap : capNames)
        names.push_back(cap.name);
    return names;
}

std::string currentInstructionSet() {
    const int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    // The best target is the lowest bit on x86 and Arm alike.
    return targets == 0 ? "none" : hwy::TargetName(targets & -targets);
}
