// The long soak: kelvane_soak [--frames N] [--seed S]. Prints the figures and exits 1 when
// resident memory grew after the warm-up by more than the allowance.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Soak.h"
#include "ofMain.h"

namespace {

// Growth of resident memory after the warm-up that still counts as flat.
constexpr long allowedGrowthKiB = 4096;

// strtol leaves end at the first character it could not use, so the whole text must be a number:
// "12x" fails, and so do "0" and "-5". Empty text needs its own test, since end then stands on a
// terminator too.
bool readLong(const char* text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && *value > 0;
}

} // namespace

int main(int argc, char** argv) {
    SoakOptions options;
    options.frames = 100000;
    options.warmupFrames = 2000;
    // Options come in pairs, name then value, and the value is checked before the name, so a bad
    // value is reported even for an unknown option.
    for (int i = 1; i + 1 < argc; i += 2) {
        long value = 0;
        if (!readLong(argv[i + 1], &value)) {
            std::fprintf(stderr, "kelvane_soak: %s needs a positive number, not \"%s\"\n", argv[i],
                         argv[i + 1]);
            return 2;
        }
        if (std::strcmp(argv[i], "--frames") == 0) {
            options.frames = value;
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            options.seed = static_cast<uint32_t>(value);
        } else {
            std::fprintf(stderr, "kelvane_soak: unknown option %s (--frames N, --seed S)\n", argv[i]);
            return 2;
        }
    }
    // A short run keeps at least half its frames for measuring growth: --frames 1000 lowers the
    // warm-up from 2000 to 500, while the default of 100000 leaves it alone.
    options.warmupFrames = std::min(options.warmupFrames, options.frames / 2);
    // The process id keeps runs going at the same time from sharing one settings file.
    options.settingsPath = "/tmp/kelvane-soak-" + std::to_string(getpid()) + ".xml";

    options.progress = [](long frames, long rssKiB) {
        std::fprintf(stderr, "%ld frames, resident %ld KiB\n", frames, rssKiB);
    };

    ofSetLogLevel(OF_LOG_ERROR); // the headless camera's complaint is expected
    ofSetupHeadless(1024, 768);
    const SoakReport r = runSoak(options);
    std::remove(options.settingsPath.c_str());

    // Negative when memory shrank, which passes; the peak is printed but does not decide the exit
    // status.
    const long growth = r.rssEndKiB - r.rssWarmKiB;
    std::printf("frames %ld, edits %ld, settings round trips %ld, longest chain %zu, %.1f s "
                "(%.0f frames/s), seed %u\n",
                r.frames, r.edits, r.settingsRoundTrips, r.longestChain, r.seconds,
                r.frames / r.seconds, options.seed);
    std::printf("resident memory: %ld KiB after warm-up (%ld frames), %ld KiB at the end, peak %ld "
                "KiB, growth %ld KiB\n",
                r.rssWarmKiB, options.warmupFrames, r.rssEndKiB, r.rssPeakKiB, growth);
    if (growth > allowedGrowthKiB) {
        std::printf("memory grew by more than %ld KiB\n", allowedGrowthKiB);
        return 1;
    }
    return 0;
}
