// A short soak in the suite: the long one (100,000 frames) runs from scripts/soak.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Soak.h"
#include "ofMain.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

class SoakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ofSetLogLevel(OF_LOG_ERROR);
        ofSetupHeadless(1024, 768);
        options.settingsPath = "/tmp/kelvane-soak-test-" + std::to_string(getpid()) + ".xml";
    }
    void TearDown() override {
        std::remove(options.settingsPath.c_str());
        ofSetLogLevel(OF_LOG_NOTICE);
    }
    SoakOptions options;
};

TEST_F(SoakTest, RandomEditsOverThousandsOfFramesKeepMemoryFlat) {
    // The sanitizers slow every frame down several times; fewer frames keep the suite fast.
    options.frames = underAddressSanitizer ? 1200 : 3000;
    options.warmupFrames = options.frames / 3;
    for (uint32_t seed : {1u, 2u}) {
        options.seed = seed;
        const SoakReport r = runSoak(options);
        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_EQ(r.frames, options.frames);
        EXPECT_GT(r.edits, options.frames / 4);
        EXPECT_GE(r.settingsRoundTrips, 1);
        EXPECT_GT(r.longestChain, 3u);
        // AddressSanitizer holds freed memory back on purpose, so its figures say nothing.
        if (!underAddressSanitizer) {
            EXPECT_LT(r.rssEndKiB - r.rssWarmKiB, 4096) << r.rssWarmKiB;
        }
    }
}

} // namespace
