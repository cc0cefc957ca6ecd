/*
 * Checks how a location string is sorted into a kind of video source and described, and how a
 * frame number is put into a file name pattern. A table of locations drives the first test, which
 * then covers the two sources built without a location. The second test calls the formatter
 * directly.
 */
#include <gtest/gtest.h>

#include "ofVideoSource.h"

namespace {

struct LocationCase {
    const char* location;
    ofVideoSource::Kind kind;
    const char* description;
};

// An image sequence needs exactly one integer placeholder. "100%%-%03d.png" qualifies because %%
// is an escaped percent, while "%s-%d.png" and "%d-%d.png" stay plain files.
TEST(VideoSource, KindAndDescriptionFollowTheLocation) {
    const LocationCase cases[] = {
        {"clip.webm", ofVideoSource::FILE, "file clip.webm"},
        {"file:///tmp/clip.mkv", ofVideoSource::FILE, "file file:///tmp/clip.mkv"},
        {"frames.rgb", ofVideoSource::RAW_FRAMES, "raw frames frames.rgb"},
        {"FRAMES.RGB", ofVideoSource::RAW_FRAMES, "raw frames FRAMES.RGB"},
        {"shots/%05d.png", ofVideoSource::IMAGE_SEQUENCE, "image sequence shots/%05d.png"},
        {"shots/%d.jpg", ofVideoSource::IMAGE_SEQUENCE, "image sequence shots/%d.jpg"},
        {"100%%-%03d.png", ofVideoSource::IMAGE_SEQUENCE, "image sequence 100%%-%03d.png"},
        {"50%.webm", ofVideoSource::FILE, "file 50%.webm"},
        {"%s-%d.png", ofVideoSource::FILE, "file %s-%d.png"},
        {"%d-%d.png", ofVideoSource::FILE, "file %d-%d.png"},
    };
    for (const LocationCase& c : cases) {
        const ofVideoSource source = ofVideoSource::fromLocation(c.location);
        EXPECT_EQ(source.kind, c.kind) << c.location;
        EXPECT_EQ(source.location, c.location);
        EXPECT_EQ(source.describe(), c.description);
    }
    EXPECT_EQ(ofVideoSource::camera(2).describe(), "camera 2");
    EXPECT_EQ(ofVideoSource::testPicture().describe(), "test picture");
}

TEST(VideoSource, FrameNamesFollowThePattern) {
    EXPECT_EQ(ofVideoSource::formatFrameName("f%05d.png", 42), "f00042.png");
    EXPECT_EQ(ofVideoSource::formatFrameName("f%d.png", 7), "f7.png");
    // The width is a minimum, so %2d prints 123 in full, and %% shrinks to one percent sign.
    EXPECT_EQ(ofVideoSource::formatFrameName("100%%/%2d.png", 123), "100%/123.png");
}

} // namespace
