// Recording from the command line, with the built kelvane program: a path is checked with the
// whole command line before any file is touched, an earlier take survives every mistake, and
// headless videos keep the source's own rate.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "WindowTestSupport.h"

namespace {

using testsupport::runPipeline;

namespace fs = std::filesystem;

constexpr size_t kFrameBytes = size_t(512) * 384 * 3;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}


class RecordRun : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-record-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        writeText(path("in.rgb"), std::string(3 * kFrameBytes, '\x30'));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static testsupport::CommandResult run(const std::vector<std::string>& args, const std::string& display = "") {
        std::vector<std::string> argv{KELVANE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runCommand(argv, display, std::chrono::seconds(120));
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            found.push_back(fs::relative(entry.path(), dir_).string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
};

// Each mistake ends the run with its message and status, and leaves every file as it was: the
// earlier take, the source, and no new file anywhere.
struct MistakeCase {
    const char* name;
    std::vector<std::string> args; // "@" starts a path in the test's folder
    bool window;                   // run with a display ("" when false: none at all)
    int status;
    const char* message;
};

class RecordMistake : public RecordRun, public testing::WithParamInterface<MistakeCase> {};

TEST_P(RecordMistake, LeavesEveryFileAsItWas) {
    const std::string earlier = "an earlier take, kept whole";
    writeText(path("take.webm"), earlier);
    writeText(path("take.rgb"), earlier);
    ASSERT_EQ(symlink(path("in.rgb").c_str(), path("link.rgb").c_str()), 0);
    ASSERT_EQ(link(path("in.rgb").c_str(), path("hard.rgb").c_str()), 0);
    fs::create_directory(path("png"));
    writeText(path("png/00004.png"), "older");
    writeText(path("png/00012.png"), "older");
    ASSERT_EQ(mkfifo(path("pipe.rgb").c_str(), 0600), 0);
    const std::vector<std::string> before = names();
    const std::string source = readText(path("in.rgb"));

    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) args.push_back(arg[0] == '@' ? path(arg.substr(1)) : arg);
    std::unique_ptr<testsupport::XvfbDisplay> x;
    if (GetParam().window) {
        x = std::make_unique<testsupport::XvfbDisplay>();
        ASSERT_TRUE(x->ok());
    }
    const testsupport::CommandResult result = run(args, x ? x->name() : "");
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(names(), before);
    EXPECT_EQ(readText(path("take.webm")), earlier);
    EXPECT_EQ(readText(path("take.rgb")), earlier);
    EXPECT_EQ(readText(path("in.rgb")), source);
}

const MistakeCase recordMistakes[] = {
    {"MistypedSet", {"--headless", "--source", "@in.rgb", "--record", "@take.webm", "--set", "Input mood=6"}, false, 2,
     "no control \"Input mood\""},
    {"MissingSource", {"--headless", "--source", "@nothing.webm", "--record", "@take.webm"}, false, 2,
     "could not start"},
    {"NoDisplay", {"--source", "@in.rgb", "--record", "@take.webm"}, false, 1, "cannot open a window"},
    {"WindowedMistypedSet", {"--source", "@in.rgb", "--record", "@take.rgb", "--set", "Edge mode=wrap"}, true, 2,
     "takes a whole number"},
    {"SettingsNotFound", {"--headless", "--source", "@in.rgb", "--record", "@take.rgb", "--settings", "@no.xml"},
     false, 2, "--settings"},
    {"RecordIsTheSource", {"--headless", "--source", "@in.rgb", "--record", "@in.rgb"}, false, 2,
     "is the --source file itself"},
    {"RecordIsALinkToTheSource", {"--headless", "--source", "@in.rgb", "--record", "@link.rgb"}, false, 2,
     "is the --source file itself"},
    {"RecordIsAHardLinkOfTheSource", {"--headless", "--source", "@link.rgb", "--record", "@hard.rgb"}, false, 2,
     "is the --source file itself"},
    {"PngPatternOverAnOlderSequence", {"--headless", "--source", "@in.rgb", "--record", "@png/%05d.png"}, false, 2,
     "png/00004.png already exists"},
    {"RecordOverAPipe", {"--headless", "--source", "@in.rgb", "--record", "@pipe.rgb"}, false, 2,
     "pipe.rgb: it exists and is not a regular file"},
    {"RecordFolderIsAFile", {"--source", "@in.rgb", "--record-dir", "@take.rgb"}, false, 2,
     "--record-dir: " },
    {"RecordFolderTwice", {"--source", "@in.rgb", "--record-dir", "@a", "--record-dir", "@b"}, false, 2,
     "--record-dir given twice"},
};

INSTANTIATE_TEST_SUITE_P(Cli, RecordMistake, testing::ValuesIn(recordMistakes),
                         [](const auto& info) { return std::string(info.param.name); });

// Headless, frames are stamped at the source's own rate: a 2 s clip at 30 fps gives a 2 s
// video of 60 frames, whatever the speed of the run; raw frames, which declare 60, give 3/60 s.
TEST_F(RecordRun, HeadlessVideosKeepTheSourceRate) {
    ASSERT_TRUE(runPipeline("videotestsrc num-buffers=60 pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 "
                            "! vp8enc deadline=1 ! webmmux ! filesink location=" + path("clip30.webm")));
    struct Case {
        std::string source;
        std::string record;
        int frames;
        double seconds;
    };
    for (const Case& c : {Case{path("clip30.webm"), path("out30.mp4"), 60, 2.0},
                          Case{path("clip30.webm"), path("out30.mkv"), 60, 2.0},
                          Case{path("in.rgb"), path("out60.mp4"), 3, 3.0 / 60}}) {
        SCOPED_TRACE(c.record);
        const auto result = run({"--headless", "--source", c.source, "--record", c.record});
        ASSERT_EQ(result.status, 0) << result.err;
        const testsupport::MediaProbe probe = testsupport::probeMedia(c.record);
        EXPECT_EQ(probe.error, "");
        EXPECT_EQ(probe.frames, c.frames);
        EXPECT_EQ(probe.width, 512);
        EXPECT_EQ(probe.height, 384);
        EXPECT_NEAR(probe.seconds, c.seconds, 0.04);
    }
}

// An earlier take is replaced by a whole new one, and no temporary file stays beside it.
TEST_F(RecordRun, AnEarlierTakeIsReplacedByTheWholeNewOne) {
    writeText(path("take.mp4"), "an earlier take");
    const auto result = run({"--headless", "--source", path("in.rgb"), "--record", path("take.mp4")});
    ASSERT_EQ(result.status, 0) << result.err;
    const testsupport::MediaProbe probe = testsupport::probeMedia(path("take.mp4"));
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.frames, 3);
    EXPECT_EQ(names(), (std::vector<std::string>{"in.rgb", "take.mp4"}));
}

} // namespace

namespace {

// F9 in a real window: a take starts, the control window shows the red indicator while it
// runs (the recorded picture never does), F9 again ends it, and the file lasts as long as the
// take did. Takes go to the XDG videos folder + /Kelvane, one new file each.
TEST_F(RecordRun, F9TakesLastAsLongAsThePerformanceAndOnlyTheWindowShowsTheIndicator) {
    using namespace std::chrono_literals;
    const auto patience = 60s;
    fs::create_directories(path("config"));
    writeText(path("config/user-dirs.dirs"), "# written by the test\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    testsupport::XvfbDisplay x(1024, 768);
    ASSERT_TRUE(x.ok());
    // A still, dark grey picture: the indicator's red cannot come from it.
    testsupport::Process run({KELVANE_BINARY, "--source", path("in.rgb")}, x.name(),
                             {"HOME=" + dir_.string(), "XDG_CONFIG_HOME=" + path("config")});
    testsupport::Xdo xdo(x.name());
    const unsigned long window = xdo.findWindow("Kelvane", patience);
    ASSERT_NE(window, 0u) << run.err();
    const auto geometry = xdo.geometry(window);
    ASSERT_TRUE(geometry);

    // The disc of the indicator, 10 px from the bottom-left corner of the client area.
    const int discX = geometry->x + 22;
    const int discY = geometry->y + geometry->height - 22;
    const auto indicatorShown = [&] {
        const auto shot = testsupport::screenshot(x.name());
        return shot && testsupport::near(shot->at(discX, discY), {224, 32, 32}, 24);
    };
    ASSERT_FALSE(indicatorShown());

    const std::string folder = path("Filme/Kelvane");
    const auto takeLines = [&] { return countOf(run.out(), "recording a take to " + folder + "/"); };
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return takeLines() == 1; }, patience)) << run.out() << run.err();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(testsupport::waitUntil(indicatorShown, patience)) << "no red indicator in the control window";
    // The take runs for three seconds of wall time.
    testsupport::waitUntil([&] { return std::chrono::steady_clock::now() - started > 3s; }, 10s);
    ASSERT_TRUE(xdo.key(window, "F9"));
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.out().find("finished: ") != std::string::npos; }, patience))
        << run.out() << run.err();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !indicatorShown(); }, patience));
    const double wall = std::chrono::duration<double>(ended - started).count();

    // A second take is a new file.
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return takeLines() == 2; }, patience)) << run.out();
    const auto second = std::chrono::steady_clock::now();
    testsupport::waitUntil([&] { return std::chrono::steady_clock::now() - second > 1s; }, 10s);
    ASSERT_TRUE(xdo.key(window, "F9"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return countOf(run.out(), " finished: ") == 2; }, patience))
        << run.out() << run.err();
    ASSERT_TRUE(xdo.key(window, "Escape"));
    EXPECT_EQ(run.wait(patience), 0) << run.err();

    std::vector<std::string> takes;
    for (const auto& entry : fs::directory_iterator(folder)) takes.push_back(entry.path().string());
    std::sort(takes.begin(), takes.end());
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(fs::path(takes[0]).extension(), ".mp4");
    const testsupport::MediaProbe probe = testsupport::probeMedia(takes[0]);
    EXPECT_EQ(probe.error, "");
    EXPECT_NE(probe.videoCaps.find("video/x-h264"), std::string::npos) << probe.videoCaps;
    // The key presses reach the window within a frame or two of the test's clock (frames come
    // slower on a loaded machine or under the sanitizers).
    const double framePeriod = probe.seconds / std::max(1, probe.frames);
    EXPECT_NEAR(probe.seconds, wall, 0.2 + 3 * framePeriod) << probe.frames << " frames";
    ASSERT_EQ(probe.lastWidth, 512);
    // Where the window showed the indicator, the recorded picture is the source's grey.
    const size_t at = (static_cast<size_t>(probe.lastHeight - 11) * probe.lastWidth + 11) * 3;
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(probe.lastPicture[at + channel], 0x30, 6) << "channel " << channel;
    }
}

} // namespace
