// Runs of the built kelvane program, headless: what it records is checked against the plain
// frame steps computed here, and every bad option, path and value against its message and
// exit status.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "ofApp.h"

namespace {

namespace fs = std::filesystem;

// The size a run records at when no --size is given; the fixture and the plain steps use the same
// one.
constexpr int kWidth = 512;
constexpr int kHeight = 384;
// One frame of three bytes per pixel without row padding: 512 x 384 x 3 = 589824 bytes. Raw files
// are cut into frames by this number alone, as nothing in the tests reads a header from them.
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;
constexpr int kFixtureFrames = 4;

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty text, not an error, so callers notice a missing file
// through a size or content check.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Bytes readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

// The stream closes on return, so the bytes are in the file before a test starts the program that
// reads it.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Noise with a few smooth bands, so that every input mode sees both edges and gradients.
Bytes makeFrames(int count, unsigned seed) {
    // A fixed seed gives the same bytes on every run, since the standard lays down what this
    // generator produces. A failure can therefore be repeated.
    std::mt19937 random(seed);
    Bytes bytes(kFrameBytes * count);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Three bytes make a pixel, so i / 3 is the pixel's number over all frames and the
        // remainder its column.
        const size_t x = (i / 3) % kWidth;
        // The left half is noise, the right half rises by 1 per column and by 40 per frame, cut to
        // a byte: column 300 of frame 2 is 300 + 80 = 380, stored as 124. The shift makes the
        // frames differ there too, so a repeated or skipped one shows.
        bytes[i] = x < kWidth / 2 ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(x + i / kFrameBytes * 40);
    }
    return bytes;
}

// The reference instrument has no camera here; its set-up says so, which is no news.
void setupQuietly(ofApp& app) {
    // The level is put back afterwards, so messages from the rest of the test still appear.
    const ofLogLevel level = ofGetLogLevel();
    ofSetLogLevel(OF_LOG_SILENT);
    app.setup();
    ofSetLogLevel(level);
}

// The ground for the tests that start the program: a new folder for each test, with the fixture in
// it as in.rgb, a way to run the program, and a comparison of a recording with steps done in this
// process.
class KelvaneRun : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this must be an array of its own
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kelvane-cli-XXXXXX";
        // A fatal failure here keeps GoogleTest from running the test body, which would otherwise
        // work with paths outside any folder of its own.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fixture_ = makeFrames(kFixtureFrames, 7);
        writeBytes(path("in.rgb"), fixture_);
    }
    // Also runs after a failed test, so recordings do not stay behind in /tmp, nor can they be
    // looked at afterwards.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the program with the arguments, without a display unless one is given.
    static testsupport::CommandResult run(const std::vector<std::string>& args, const std::string& display = "") {
        // The program's path comes from a macro set outside this code. It takes the first place,
        // ahead of the options.
        std::vector<std::string> argv{KELVANE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        // The time limit keeps a program that hangs from holding up the tests for good.
        return testsupport::runCommand(argv, display, std::chrono::seconds(60));
    }

    // Every recorded frame against the plain steps over the fixture, with the same start.
    void expectRecordMatchesPlain(const Bytes& record, const std::function<void(ofApp&)>& prepare) const {
        // Comes before the loop because the loop reads record at the fixture's offsets; a short
        // recording would be read past its end.
        ASSERT_EQ(record.size(), fixture_.size()) << "one recorded frame per fixture frame";
        auto app = std::make_unique<ofApp>();
        setupQuietly(*app);
        // After the set-up, because prepare presses keys and moves sliders of an instrument that
        // must already exist.
        prepare(*app);
        ofPixels camera;
        for (int f = 0; f < kFixtureFrames; ++f) {
            // The last argument is the length of a row in bytes. It equals the width times three,
            // as the fixture has no padding.
            camera.setFromPaddedRows(fixture_.data() + f * kFrameBytes, kWidth, kHeight, OF_PIXELS_RGB, kWidth * 3);
            // The three steps run in this order for each frame, and one instrument goes through
            // them all, so whatever state a frame leaves behind is carried into the next, as in a
            // run of the program.
            app->computeField(camera);
            app->applyEffectChain();
            app->commitFrame(camera);
            // Cleared by hand, so that a reset still pending in the first frame is not pending in
            // the second as well.
            app->resetPending = false;
            const unsigned char* recorded = record.data() + f * kFrameBytes;
            size_t mismatches = 0, first = 0;
            for (size_t i = 0; i < kFrameBytes; ++i) {
                // The count goes up only on a difference, because && stops at an equal sample. The
                // old count is compared, so first is set once: differences at 10 and 11 leave
                // first at 10 and the count at 2.
                if (recorded[i] != app->displayPixels[i] && mismatches++ == 0) first = i;
            }
            // Reports one line per frame instead of one per sample, which could be more than half
            // a million.
            EXPECT_EQ(mismatches, 0u) << "frame " << f << ", first at sample " << first << ": recorded "
                                      << int(recorded[first]) << ", plain " << int(app->displayPixels[first]);
        }
    }

    fs::path dir_;
    Bytes fixture_;

};

// Scripted starts: the program's record of the fixture equals the plain steps with the same
// keys and settings applied by hand.
struct ScriptedCase {
    const char* name;
    // Added behind the fixed options for source and recording, so a row lists only what is special
    // to it.
    std::vector<std::string> args;
    // Must do to the plain instrument exactly what args asks of the program. A row whose two
    // halves differ fails although the program is right.
    std::function<void(ofApp&)> prepare;
};

// WithParamInterface instead of TestWithParam, because KelvaneRun already is a testing::Test and
// the class may hold that base only once.
class ScriptedRun : public KelvaneRun, public testing::WithParamInterface<ScriptedCase> {};

TEST_P(ScriptedRun, RecordEqualsThePlainSteps) {
    std::vector<std::string> args{"--headless", "--source", path("in.rgb"), "--record", path("out.rgb")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const testsupport::CommandResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    // A recording that is missing or short fails at the size check of the comparison.
    expectRecordMatchesPlain(readBytes(path("out.rgb")), GetParam().prepare);
}

const ScriptedCase scriptedCases[] = {
    {"Defaults", {}, [](ofApp&) {}},
    {"KeysAndSettings",
     {"--keys", "xl", "--set", "Input mode=6", "--set", "Effect-chain/0 - XOR/Value=5", "--set",
      "Effect-chain/1 - LIMIT/Modulate in range=1", "--set", "Transmission=0.5"},
     [](ofApp& app) {
         // The order of the keys sets the numbers in the paths: x makes "0 - XOR" and l makes "1 -
         // LIMIT", so pressing them the other way round would leave both --set paths without a
         // control.
         app.keyPressed('x');
         app.keyPressed('l');
         // Guards the indexing below. It leaves only this lambda, and the comparison that follows
         // still runs.
         ASSERT_EQ(app.effectChain.size(), 2u);
         app.inputModeSlider = 6;
         // The option finds its control by name, the test by position. This check makes sure that
         // both mean the same one, should parameters be added or moved.
         ASSERT_EQ(app.effectChain[0].intParams[0].getName(), "Value");
         app.effectChain[0].intParams[0] = 5;
         ASSERT_EQ(app.effectChain[1].intParams[2].getName(), "Modulate in range");
         app.effectChain[1].intParams[2] = 1;
         app.transmissionSlider = 0.5f;
     }},
    {"OutOfRangeValuesAsGiven",
     {"--keys", "UR", "--set", "Neighbourhood distance=40", "--set", "Input mode=4", "--set",
      "Edge mode=1", "--set", "Effect-chain/0 - MULTIPLY/Value=-250.5", "--set", "V2=1"},
     [](ofApp& app) {
         app.keyPressed('U');
         app.keyPressed('R');
         // This record's Value is a float parameter, where that of XOR is a whole number, so it is
         // found in the other list.
         ASSERT_EQ(app.effectChain[0].floatParams[0].getName(), "Value");
         app.distanceSlider = 40;
         app.inputModeSlider = 4;
         app.edgeModeSlider = 1;
         // Set as it stands; a program that changed -250.5 on its way to the control would be
         // feeding other numbers into the chain.
         app.effectChain[0].floatParams[0] = -250.5f;
         app.v2Slider = 1;
     }},
    // Too small for a float is still a number: 0, as C reads it.
    {"TinyFloat",
     {"--set", "Input mode=5", "--set", "Transmission=1e-50", "--set", "Initialization=-1e-50"},
     [](ofApp& app) {
         app.inputModeSlider = 5;
         // 1e-50 lies far below the smallest float, about 1.4e-45, so it becomes 0.
         app.transmissionSlider = 0.0f;
         // The sign survives the rounding: -1e-50 becomes minus zero.
         app.initializationSlider = -0.0f;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cli, ScriptedRun, testing::ValuesIn(scriptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows the order of a scripted start through values that would come out differently in any other:
// the key makes the record, the file fills it, and --set has the last word on Initialization.
TEST_F(KelvaneRun, SettingsFileIsLoadedAfterTheKeysAndBeforeSet) {
    {
        auto saved = std::make_unique<ofApp>();
        setupQuietly(*saved);
        // The record must exist before its value can be saved, and the run below presses the same
        // key so that the file finds it again.
        saved->keyPressed('d');
        saved->inputModeSlider = 3;
        // Differs from the 0.75 given with --set, so a file loaded last would show in the
        // recording.
        saved->initializationSlider = 2.5f;
        saved->effectChain[0].intParams[0] = 9;
        // Both panels are saved to one file, and the run expects values from both: Input mode 3
        // and the record's 9. The second save must therefore keep what the first wrote.
        ASSERT_TRUE(saved->controlPanel.saveToFile(path("saved.xml")));
        ASSERT_TRUE(saved->chainPanel.saveToFile(path("saved.xml")));
    }
    const testsupport::CommandResult result = run({"--headless", "--source", path("in.rgb"), "--record", path("out.rgb"), "--keys",
                                  "d", "--settings", path("saved.xml"), "--set", "Initialization=0.75"});
    ASSERT_EQ(result.status, 0) << result.err;
    expectRecordMatchesPlain(readBytes(path("out.rgb")), [](ofApp& app) {
        app.keyPressed('d');
        app.inputModeSlider = 3;
        // 0.75 and not the file's 2.5, since --set comes after the file.
        app.initializationSlider = 0.75f;
        app.effectChain[0].intParams[0] = 9;
    });
}

// What a load says: one line that it loaded, or that nothing matched, and one line for values
// of records the chain does not have (the run goes on either way).
struct SettingsReportCase {
    const char* name;
    // An empty text means that --keys is left out altogether, which gives a run with an empty
    // chain.
    const char* keys;
    // The content of the settings file, not its name; the test writes it to s.xml.
    const char* file;
    std::vector<std::string> lines; // each expected once on stderr or stdout
    // Texts that must not appear at all, such as the "loaded" line when nothing matched.
    std::vector<std::string> absent;
};

class SettingsReport : public KelvaneRun, public testing::WithParamInterface<SettingsReportCase> {};

TEST_P(SettingsReport, SaysWhatTheLoadDid) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(path("s.xml")) << GetParam().file;
    std::vector<std::string> args{"--headless", "--source", path("in.rgb"), "--settings", path("s.xml")};
    if (*GetParam().keys) args.insert(args.end(), {"--keys", GetParam().keys});
    const auto result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    // Joined because the lines may go to either stream, and a line given once on each would then
    // count as twice.
    const std::string all = result.out + result.err;
    for (const std::string& line : GetParam().lines) {
        const size_t at = all.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << all;
        // Searches again from one place further on. When the line was not found at all, npos + 1
        // wraps to 0 and this search fails too, so a missing line gives one failure and not a
        // false "twice".
        EXPECT_EQ(all.find(line, at + 1), std::string::npos) << "twice: " << line << "\n" << all;
    }
    for (const std::string& line : GetParam().absent)
        EXPECT_EQ(all.find(line), std::string::npos) << line << "\n" << all;
}

// The counts follow from the keys. With "x" only record 0 exists, so the two values for record 1
// and the one for record 2 make "3 values". Without keys the single chain value is counted as "1
// value", and the misspelt "Input mood" is not part of that count.
const SettingsReportCase settingsReportCases[] = {
    {"Loaded", "x",
     "<settings><value path=\"Input mode\">5</value>"
     "<value path=\"Effect-chain/0 - XOR/Value\">9</value></settings>",
     {"[notice] Settings loaded from "}, {"no control to apply to", "nothing in"}},
    {"ChainValuesWithoutRecords", "x",
     "<settings><value path=\"Effect-chain/0 - XOR/Value\">9</value>"
     "<value path=\"Effect-chain/1 - AND/Channels\">1</value>"
     "<value path=\"Effect-chain/1 - AND/Value\">3</value>"
     "<value path=\"Effect-chain/2 - OR/Value\">3</value></settings>",
     {"[notice] Settings loaded from ",
      "Settings: 3 values in ", "had no control to apply to, the first \"Effect-chain/1 - AND/Channels\""},
     {"nothing in"}},
    {"NothingMatched", "",
     "<settings><value path=\"Input mood\">5</value>"
     "<value path=\"Effect-chain/0 - XOR/Value\">9</value></settings>",
     {"matched a control; nothing was changed", "Settings: 1 value in "},
     {"Settings loaded from"}},
    {"ValueNotForTheControl", "",
     "<settings><value path=\"Input mode\">3.5</value><value path=\"Edge mode\">1e-50</value>"
     "<value path=\"Neighbourhood distance\">2147483648</value></settings>",
     {"skipped \"Input mode\": \"3.5\" is not a number for it (it takes a whole number, 0 to 6)",
      "skipped \"Edge mode\": \"1e-50\" is not a number for it (it takes a whole number, 0 to 2)",
      "[notice] Settings loaded from "},
     {"Neighbourhood distance"}},
};

INSTANTIATE_TEST_SUITE_P(Cli, SettingsReport, testing::ValuesIn(settingsReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KelvaneRun, PngSequenceOutAndBackIn) {
    // The test makes the folder, because the program refuses to record into one that does not
    // exist.
    fs::create_directory(dir_ / "png");
    testsupport::CommandResult result = run({"--headless", "--source", path("in.rgb"), "--record", path("png/%05d.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(dir_ / "png")) written.push_back(entry.path());
    // One picture per frame and nothing else in the folder.
    ASSERT_EQ(written.size(), size_t(kFixtureFrames));
    for (const fs::path& file : written) {
        const Bytes png = readBytes(file);
        // The signature takes 8 bytes, the first chunk's length and name 8 more, then come width
        // and height with 4 each: 24 bytes have to be there before the lines below read them.
        ASSERT_GE(png.size(), 24u);
        // The letters start at the second byte; the first byte of a PNG is not a letter.
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG") << file;
        // PNG stores numbers with the highest byte first. A width of 512 is 00 00 02 00, so 2 << 8
        // gives it back; a height of 384 is 00 00 01 80, which is 256 + 128.
        const auto be32 = [&](size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
        EXPECT_EQ(be32(16), kWidth) << file;
        EXPECT_EQ(be32(20), kHeight) << file;
    }

    // Input mode 0 with an empty chain shows the camera picture itself, so the sequence read
    // back through the instrument is the fixture again.
    result = run({"--headless", "--source", path("png/%05d.png"), "--record", path("back.rgb")});
    ASSERT_EQ(result.status, 0) << result.err;
    // Equality to the byte is fair here because PNG loses nothing, so a difference would come from
    // the writing, the reading or the instrument.
    EXPECT_TRUE(readBytes(path("back.rgb")) == fixture_);
}

// The result of decoding a recording with no help from the program. An empty error means that none
// was reported, and the size is that of the last frame seen.
struct Decoded {
    int frames = 0;
    int width = 0;
    int height = 0;
    std::string error;
};

// Builds a GStreamer pipeline from a text, pulls pictures until the stream ends, then asks the bus
// whether an error was posted. It does not fail a test itself; the callers check the fields.
Decoded decodeWithGstreamer(const std::string& file) {
    // May be called again by later tests: once GStreamer is initialised, further calls do nothing.
    gst_init(nullptr, nullptr);
    Decoded decoded;
    GError* error = nullptr;
    // sync=false hands the pictures out as fast as they are decoded instead of at their time of
    // play. The conversion to RGB means that each one counted was really decoded.
    const std::string description = "filesrc location=\"" + file +
                                    "\" ! decodebin ! videoconvert ! video/x-raw,format=RGB ! appsink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        // The text is copied into the result before the error that owns it is freed.
        decoded.error = error ? error->message : "cannot build the pipeline";
        if (error) g_error_free(error);
        return decoded;
    }
    // Returns a reference of its own, which is why the sink is released separately from the
    // pipeline at the end.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Waits for the next picture and gives null at the end of the stream, which ends the loop.
    // Each sample belongs to the caller and is released after it is counted.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            decoded.width = info.width;
            decoded.height = info.height;
        }
        ++decoded.frames;
        gst_sample_unref(sample);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    // Takes a waiting error without blocking. A clean end leaves none, and error stays empty.
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* busError = nullptr;
        gst_message_parse_error(message, &busError, nullptr);
        decoded.error = busError->message;
        g_error_free(busError);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // An element must be brought to the NULL state before its last reference goes; this also stops
    // the pipeline's threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return decoded;
}

// Checks the number and size of the pictures, not their samples, so the test does not depend on
// how exactly the encoder keeps colours.
TEST_F(KelvaneRun, WebmRecordDecodesBack) {
    const testsupport::CommandResult result = run({"--headless", "--source", path("in.rgb"), "--keys", "x", "--record", path("out.webm")});
    ASSERT_EQ(result.status, 0) << result.err;
    const Decoded decoded = decodeWithGstreamer(path("out.webm"));
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.frames, kFixtureFrames);
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
}

TEST_F(KelvaneRun, FramesEndsALiveSource) {
    const testsupport::CommandResult result = run({"--headless", "--source", "test", "--frames", "5", "--record", path("out.rgb")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The test picture has no end of its own, so the length shows that --frames stopped the run: 5
    // x 589824 = 2949120 bytes.
    EXPECT_EQ(fs::file_size(path("out.rgb")), 5 * kFrameBytes);
}

TEST_F(KelvaneRun, FramesEndsAFileSourceEarly) {
    const testsupport::CommandResult result = run({"--headless", "--source", path("in.rgb"), "--frames", "2", "--record", path("out.rgb")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The first two of the four frames, unchanged: with no keys or settings the program shows the
    // source itself. Comparing the content also shows that the run began at the first frame.
    EXPECT_TRUE(readBytes(path("out.rgb")) == Bytes(fixture_.begin(), fixture_.begin() + 2 * kFrameBytes));
}

TEST_F(KelvaneRun, StatsReportTheRun) {
    const testsupport::CommandResult result = run({"--headless", "--source", path("in.rgb"), "--stats"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The end of the file shows in the update after its last frame, which is drawn too.
    const std::string head = "[notice] stats: 4 camera frames processed, 5 frames drawn in ";
    const size_t at = result.out.find(head);
    ASSERT_NE(at, std::string::npos) << result.out;
    // Cuts out the one line, so the parts looked for below cannot be found in some other message.
    const std::string line = result.out.substr(at, result.out.find('\n', at) - at);
    for (const char* part : {" s; update median ", " ms, worst ", " ms; draw median "}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    // Cannot reach before the start of the text, because the line is at least as long as the head
    // it was found by.
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
}

// More threads than cores: the frame runs on the cores (one line says so), the run starts as
// one on every core does (each extra thread once held the start 200 ms: 256 threads took 27 s
// on two cores), and no library's warning reaches the terminal.
TEST_F(KelvaneRun, MoreThreadsThanCoresRunOnTheCoresWithOneLine) {
    // Asks which cores this process may use, not how many the machine has. The program inherits
    // the same limit, so both count alike in a container or under taskset.
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    const int cores = CPU_COUNT(&cpus);
    // The first count is exactly the number of cores, where the line must not appear. 64 and 256
    // are above it on most machines, and the check below also holds where 64 is not.
    for (int threads : {cores, 64, 256}) {
        SCOPED_TRACE(threads);
        // Calls runCommand directly for a limit of 20 seconds instead of 60, so a slow start fails
        // the test.
        const testsupport::CommandResult result = testsupport::runCommand(
            {KELVANE_BINARY, "--headless", "--source", path("in.rgb"), "--threads",
             std::to_string(threads), "--record", path("out.rgb")},
            "", std::chrono::seconds(20));
        ASSERT_EQ(result.status, 0) << result.err;
        // The thread count may change the speed but not a single sample.
        EXPECT_TRUE(readBytes(path("out.rgb")) == fixture_);
        const std::string line = "--threads " + std::to_string(threads) + ": " +
                                 std::to_string(cores) + " cores here; the frame runs on " +
                                 std::to_string(cores);
        EXPECT_EQ(testsupport::linesWith(result.out, line), threads > cores ? 1 : 0) << result.out;
        EXPECT_EQ(result.err.find("TBB"), std::string::npos) << result.err;
    }
}

// --stats accounts for the whole frame: the parts of the mean frame add up to its period,
// headless (where update waits for the source) and in a window (where the loop waits for the
// refresh).
TEST_F(KelvaneRun, StatsFrameTimePartsAddUpToThePeriod) {
    // Lives until the end of the test, since the second case shows its window on this display.
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Empty for the headless case; this also tells the checks below which kind of run they are
        // looking at.
        std::string display;
    } cases[] = {
        {"headless", {"--headless", "--source", "test", "--frames", "150", "--stats"}, ""},
        {"window", {"--source", "test", "--frames", "150", "--stats"}, x.name()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::CommandResult result = run(c.args, c.display);
        ASSERT_EQ(result.status, 0) << result.err;
        const size_t at = result.out.find("[notice] frame time: ");
        ASSERT_NE(at, std::string::npos) << result.out;
        double period = 0, wait = 0, update = 0, upload = 0, draw = 0, present = 0, output = 0, events = 0, idle = 0;
        long frames = 0;
        // sscanf returns how many numbers it read, nine times and one frame count. It stops at the
        // first text that differs, so 10 also proves the names and order of the parts up to the
        // last number.
        ASSERT_EQ(std::sscanf(result.out.c_str() + at,
                              "[notice] frame time: %lf ms = source wait %lf + update %lf + upload %lf + draw %lf + "
                              "present %lf + output window %lf + events %lf + idle %lf (mean of %ld frames)",
                              &period, &wait, &update, &upload, &draw, &present, &output, &events, &idle, &frames),
                  10)
            << result.out.substr(at, 300);
        EXPECT_GT(frames, 0);
        EXPECT_GT(period, 0);
        // The numbers were rounded for printing, so their sum may miss the printed period by a
        // little.
        EXPECT_NEAR(wait + update + upload + draw + present + output + events + idle, period, 0.01);
        // A negative part could hide in a correct sum, for instance when a wait is subtracted
        // twice in one part and added in another.
        for (double part : {wait, update, upload, draw, present, output, events, idle}) EXPECT_GE(part, 0.0);
        EXPECT_EQ(output, 0.0); // no output window
        if (c.display.empty()) {
            EXPECT_EQ(idle, 0.0); // headless never waits for a refresh
        }
    }
}

TEST_F(KelvaneRun, HelpListsTheOptionsAndEndsWell) {
    const testsupport::CommandResult result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    // Searching backwards from position 0 finds the text only at the very start, so nothing may be
    // printed ahead of it.
    EXPECT_EQ(result.out.rfind("Usage: kelvane", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--record PATH"), std::string::npos);
    // Help that was asked for is not an error: it goes to standard output, and standard error
    // stays empty.
    EXPECT_EQ(result.err, "");
}

// In a window (a private X server) the recorder must not hold up the frame cycle: what the
// encoder cannot take is dropped and reported, never waited for.
TEST_F(KelvaneRun, WindowedRecordingDropsRatherThanStalls) {
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    // The count ends the run, as nobody closes the window.
    const auto result = run({"--source", "test", "--frames", "30", "--stats", "--record", path("out.webm")}, x.name());
    ASSERT_EQ(result.status, 0) << result.err;
    const Decoded decoded = decodeWithGstreamer(path("out.webm"));
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
    // How many frames the encoder keeps up with depends on the machine, so only the limits are
    // fixed: at least one, and no more than were shown.
    EXPECT_GE(decoded.frames, 1);
    EXPECT_LE(decoded.frames, 30);
    if (decoded.frames < 30) {
        // The loss must be reported exactly: with 27 frames in the file the message has to say
        // "recording dropped 3 of 30 frames".
        const std::string dropped = "recording dropped " + std::to_string(30 - decoded.frames) + " of 30 frames";
        EXPECT_NE(result.err.find(dropped), std::string::npos) << result.err;
    }
    EXPECT_NE(result.out.find("[notice] stats: "), std::string::npos) << result.out;
}

// The value can be judged only once the controls exist, later than the command line is parsed. The
// run must still end before it creates the recording.
TEST_F(KelvaneRun, WindowedBadSettingEndsBeforeTheFirstFrame) {
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok());
    const auto result = run({"--source", path("in.rgb"), "--record", path("out.rgb"), "--set", "Edge mode=wrap"}, x.name());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("\"Edge mode\" takes a whole number, not \"wrap\""), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("out.rgb"))) << "a run that never started leaves no recording";
}

// Other capture sizes, in one to four bands of rows: a .rgb file of that size recorded to .rgb
// equals the plain steps at that size, sample for sample.
struct SizedCase {
    int width, height, frames;
};

class SizedRun : public KelvaneRun, public testing::WithParamInterface<SizedCase> {};

TEST_P(SizedRun, RecordEqualsThePlainStepsOnEveryThreadCount) {
    const SizedCase c = GetParam();
    const size_t frameBytes = size_t(c.width) * c.height * 3;
    // Each size has its own seed, so the pictures differ but stay the same from run to run.
    std::mt19937 random(c.width * 7 + c.height);
    Bytes frames(frameBytes * c.frames);
    // Noise on the left, on the right a value that grows by 5 per row and is cut to a byte: row 60
    // gives 300, stored as 44. Rows are counted on through all frames. At 1 x 1 half the width is
    // 0, so there is no noise and the four frames are 0, 5, 10 and 15.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (i / 3) % c.width < size_t(c.width) / 2 ? static_cast<unsigned char>(random())
                                                             : static_cast<unsigned char>(i / 3 / c.width * 5);
    writeBytes(path("sized.rgb"), frames);

    // The plain steps at that size: keys x and m, then the settings below.
    const ofLogLevel level = ofGetLogLevel();
    ofSetLogLevel(OF_LOG_SILENT);
    auto app = std::make_unique<ofApp>();
    // Sets the instrument up at the size under test instead of the usual one; the rest follows the
    // same steps as the fixture's comparison.
    app->setupAtSize(c.width, c.height);
    ofSetLogLevel(level);
    app->keyPressed('x');
    app->keyPressed('m');
    // These three values and the two keys above are repeated as options in the runs below, and
    // both places must be changed together.
    app->inputModeSlider = 6;
    app->edgeModeSlider = 1;
    app->distanceSlider = 5;
    Bytes expected;
    ofPixels camera;
    for (int f = 0; f < c.frames; ++f) {
        camera.setFromPaddedRows(frames.data() + f * frameBytes, c.width, c.height, OF_PIXELS_RGB, c.width * 3);
        app->computeField(camera);
        app->applyEffectChain();
        app->commitFrame(camera);
        app->resetPending = false;
        // Copied out frame by frame, because the next commit writes its picture into the same
        // place.
        expected.insert(expected.end(), app->displayPixels.getData(), app->displayPixels.getData() + frameBytes);
    }

    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // The expected bytes are computed once and serve all four runs, so each thread count is held
    // to the same plain result and not merely to the other counts.
    for (const char* threads : {"1", "2", "3", "4"}) {
        const testsupport::CommandResult result =
            run({"--headless", "--size", size, "--threads", threads, "--source", path("sized.rgb"), "--record",
                 path("sized-out.rgb"), "--keys", "xm", "--set", "Input mode=6", "--set", "Edge mode=1", "--set",
                 "Neighbourhood distance=5"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(readBytes(path("sized-out.rgb")) == expected) << size << ", " << threads << " threads";
    }
}

// The sizes strain the division into bands: 1 x 1 has fewer rows than threads, 3 x 2 has fewer
// than three or four, and 201 rows do not divide evenly by two or four. The large ones use fewer
// frames.
INSTANTIATE_TEST_SUITE_P(Cli, SizedRun,
                         testing::Values(SizedCase{1, 1, 4}, SizedCase{3, 2, 4}, SizedCase{333, 201, 3},
                                         SizedCase{1280, 720, 2}, SizedCase{1920, 1080, 2}),
                         [](const auto& info) {
                             // The size itself serves as the name, such as 333x201, as the row has
                             // no name field.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A 2:1 source at a square capture size, through each --source-aspect: stretched over the whole
// picture, fitted with black bars above and below, or cut to its centre. The source is an image
// sequence recorded by the program itself at 64 x 32: blue quarters left and right, green between.
class SourceAspectRun : public KelvaneRun {
  protected:
    // The sample of channel c at (x, y) of the first recorded 32 x 32 frame.
    int sample(const Bytes& record, int x, int y, int c) const { return record[(size_t(y) * 32 + x) * 3 + c]; }
};

// The program first turns the raw picture into a PNG sequence at 64 x 32, then plays that sequence
// at 32 x 32 once for each way of fitting it.
TEST_F(SourceAspectRun, StretchFitAndCrop) {
    Bytes wide(64 * 32 * 3);
    for (size_t p = 0; p < 64 * 32; ++p) {
        // Columns 0 to 15 and 48 to 63 are the sides, so the middle part is 32 columns wide,
        // exactly what a square cut keeps.
        const bool side = p % 64 < 16 || p % 64 >= 48;
        // The picture starts all black, and each pixel gets one full channel: 2 is blue, 1 is
        // green.
        wide[p * 3 + (side ? 2 : 1)] = 255;
    }
    writeBytes(path("wide.rgb"), wide);
    fs::create_directory(path("wide"));
    testsupport::CommandResult result =
        run({"--headless", "--size", "64x32", "--source", path("wide.rgb"), "--record", path("wide/%05d.png")});
    ASSERT_EQ(result.status, 0) << result.err;

    // Every call writes to the same file, so the bytes are read and returned before the next call
    // replaces them.
    auto play = [&](const char* aspect) {
        result = run({"--headless", "--size", "32x32", "--source-aspect", aspect, "--source", path("wide/%05d.png"),
                      "--record", path("square.rgb")});
        EXPECT_EQ(result.status, 0) << result.err;
        return readBytes(path("square.rgb"));
    };
    // Squeezed to half the width, blue fills columns 0 to 7 and 24 to 31 and green the rest. The
    // probes at 2, 16 and 29 keep clear of the borders, where the colours may mix.
    const Bytes stretch = play("stretch");
    // One whole frame must be there before sample() reads from it, since it does not check its
    // index.
    ASSERT_GE(stretch.size(), 32u * 32 * 3);
    for (int y : {0, 16, 31}) {
        EXPECT_GT(sample(stretch, 2, y, 2), 200) << "blue at the left, row " << y;
        EXPECT_GT(sample(stretch, 16, y, 1), 200) << "green in the middle, row " << y;
        EXPECT_GT(sample(stretch, 29, y, 2), 200) << "blue at the right, row " << y;
    }
    // At full width the picture is 32 x 16, placed in rows 8 to 23. Rows 0, 5, 26 and 31 therefore
    // lie in the bars and row 16 in the picture.
    const Bytes fit = play("fit");
    ASSERT_GE(fit.size(), 32u * 32 * 3);
    for (int x : {2, 16, 29}) {
        for (int y : {0, 5, 26, 31}) {
            EXPECT_EQ(sample(fit, x, y, 0) + sample(fit, x, y, 1) + sample(fit, x, y, 2), 0)
                << "black bar at " << x << ", " << y;
        }
    }
    EXPECT_GT(sample(fit, 2, 16, 2), 200);
    EXPECT_GT(sample(fit, 16, 16, 1), 200);
    EXPECT_GT(sample(fit, 29, 16, 2), 200);
    // Keeps the source's columns 16 to 47, all of them green. The probes at 1 and 30 would turn
    // blue if the cut were off to one side.
    const Bytes crop = play("crop");
    ASSERT_GE(crop.size(), 32u * 32 * 3);
    for (int x : {1, 16, 30}) {
        for (int y : {0, 16, 31}) {
            // Limits instead of exact values leave room for what scaling and colour conversion do
            // to a sample.
            EXPECT_GT(sample(crop, x, y, 1), 200) << "the green centre at " << x << ", " << y;
            EXPECT_LT(sample(crop, x, y, 2), 50) << "no blue side at " << x << ", " << y;
        }
    }
}

// Every mistake: its message on stderr, its status, and nothing recorded.
struct MistakeCase {
    const char* name;
    std::vector<std::string> args; // "@" starts a path in the test's folder
    int status;
    // Only a part of the message, searched for in the error output, because the whole may contain
    // the folder's name, which changes with each test.
    const char* message;
};

class Mistake : public KelvaneRun, public testing::WithParamInterface<MistakeCase> {};

// Prepares every faulty file first, then lists the folder before and after the run. Equal lists
// show that the refused run left nothing behind, whatever name it might have used.
TEST_P(Mistake, GivesItsMessageAndStatus) {
    // One frame and 100 bytes: enough to begin with, but no whole number of frames.
    writeBytes(path("short.rgb"), Bytes(kFrameBytes + 100, 1));
    writeBytes(path("foreign.xml"), Bytes{'n', 'o', 't', ' ', 'x', 'm', 'l'});
    // A pipe nobody writes to, a folder, and a file past the settings limit.
    ASSERT_EQ(mkfifo(path("pipe.xml").c_str(), 0600), 0);
    fs::create_directory(path("folder.xml"));
    // The large file is made only for the row that names it.
    for (const std::string& arg : GetParam().args)
        if (arg == "@huge.xml") {
            std::ofstream(path("huge.xml")) << "<settings>";
            // Lengthens the file to 9 MiB, one more than is allowed, without writing that much
            // text. The stream above has closed by then, so its bytes are already in place.
            fs::resize_file(path("huge.xml"), 9u << 20);
        }

    const auto listFolder = [this] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        // A folder is listed in no fixed order, so the names are sorted to make two lists
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after all inputs were made and before the program starts; any later and its own files
    // would be counted as inputs.
    const std::vector<std::string> before = listFolder();

    std::vector<std::string> args;
    // "@in.rgb/out.rgb" becomes a path below the fixture file. The sign is needed because the
    // folder's name is not known when the table is built.
    for (const std::string& arg : GetParam().args) args.push_back(arg[0] == '@' ? path(arg.substr(1)) : arg);
    const testsupport::CommandResult result = run(args);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // Nothing is written by a run that never started: no recording, no temporary file.
    EXPECT_EQ(listFolder(), before);
}

// The numbers are chosen to fail for one reason each. At 333 x 201 a frame has 200799 bytes, and
// the fixture's 2359296 hold 11 of them with 150507 left over. 4294967296 is 2 to the 32nd, which
// would turn into a harmless 0 if it were cut to 32 bits.
const MistakeCase mistakeCases[] = {
    {"UnknownOption", {"--bogus"}, 2, "unknown option \"--bogus\""},
    {"BadNumber", {"--frames", "many"}, 2, "--frames \"many\": expected a whole number"},
    {"LiveHeadlessWithoutFrames", {"--headless", "--source", "test"}, 2, "needs --frames N"},
    {"UnknownSetPath",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Input mood=6"},
     2, "--set \"Input mood=6\": no control \"Input mood\" on the panels"},
    {"SetPathOfAMissingRecord",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--keys", "x", "--set",
      "Effect-chain/1 - XOR/Value=5"},
     2, "no control \"Effect-chain/1 - XOR/Value\""},
    {"SetButton", {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Delete V1=1"},
     2, "\"Delete V1\" is not a slider"},
    {"SetWordForWholeNumber",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Input mode=six"},
     2, "\"Input mode\" takes a whole number, not \"six\""},
    {"SetFractionForWholeNumber",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Edge mode=1.5"},
     2, "\"Edge mode\" takes a whole number, not \"1.5\""},
    {"SetWordForNumber",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Transmission=fast"},
     2, "\"Transmission\" takes a number, not \"fast\""},
    {"SetNotANumber",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Transmission=nan"},
     2, "\"Transmission\" takes a number, not \"nan\""},
    // Labels hold no '=': the first one ends the path, the rest is the value.
    {"SetValueHoldingAnEquals",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Input mode=5=6"},
     2, "\"Input mode\" takes a whole number, not \"5=6\""},
    {"SetTinyNumberForWholeNumber",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Input mode=1e-50"},
     2, "\"Input mode\" takes a whole number, not \"1e-50\""},
    {"SetPastTheFloatRange",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Transmission=1e50"},
     2, "\"Transmission\" takes a number, not \"1e50\""},
    {"SetPastTheIntRange",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "V1=4294967296"},
     2, "\"V1\" takes a whole number, not \"4294967296\""},
    {"RecordIntoMissingFolder", {"--headless", "--source", "@in.rgb", "--record", "@missing/out.rgb"},
     2, "--record: "},
    {"RecordBelowAFile", {"--headless", "--source", "@in.rgb", "--record", "@in.rgb/out.rgb"},
     2, "--record: "},
    {"RecordUnknownFormat", {"--headless", "--source", "@in.rgb", "--record", "@out.xyz"}, 2, "--record: "},
    {"RawFramesOfAWrongSize", {"--headless", "--source", "@short.rgb", "--record", "@out.rgb"},
     2, "is not a whole number of"},
    {"MissingSourceFile", {"--headless", "--source", "@nothing.webm", "--record", "@out.rgb"},
     2, "could not start"},
    {"MissingSettingsFile", {"--headless", "--source", "@in.rgb", "--settings", "@nothing.xml"},
     2, "--settings \""},
    // Every store would fail: refused before anything starts.
    {"DataIsAFile", {"--headless", "--source", "@in.rgb", "--frames", "1", "--data", "@in.rgb"},
     2, "--data \""},
    {"DataBelowAFile", {"--headless", "--source", "@in.rgb", "--frames", "1", "--data", "@in.rgb/presets"},
     2, "in.rgb is not a folder"},
    {"SizeOutOfRange", {"--size", "4000x3000"}, 2, "--size \"4000x3000\": expected WIDTHxHEIGHT"},
    {"RawFramesOfAnotherCaptureSize", {"--headless", "--size", "333x201", "--source", "@in.rgb", "--record", "@out.rgb"},
     2, "is not a whole number of"},
    {"ForeignSettingsFile",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--settings", "@foreign.xml"},
     2, "--settings \""},
    // Refused before it is opened for reading: a pipe with no writer would block forever.
    {"SettingsFileIsAPipe",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--settings", "@pipe.xml"},
     2, "pipe.xml is a named pipe, not a file"},
    {"SettingsFileIsAFolder",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--settings", "@folder.xml"},
     2, "folder.xml is a folder, not a file"},
    {"SettingsFileTooLarge",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--settings", "@huge.xml"},
     2, "huge.xml holds 9.0 MB, more than a settings file may (8.0 MB)"},
};

INSTANTIATE_TEST_SUITE_P(Cli, Mistake, testing::ValuesIn(mistakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers C's readers took (blanks ahead, '+', hexadecimal) are refused by the running program
// with the one wording of their kind, before anything is written. (The log shows a tab as \t.)
const MistakeCase numberGarbageCases[] = {
    {"FramesTabFirst", {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--frames", "\t2"},
     2, "--frames \"\\t2\": expected a whole number, 1 or more"},
    {"ThreadsTabFirst", {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--threads", "\t2"},
     2, "--threads \"\\t2\": expected a whole number, 1 to 256"},
    {"SizeTabInside", {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--size", "64x\t48"},
     2, "--size \"64x\\t48\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"BlackoutFadePlus", {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--blackout-fade", "+1"},
     2, "--blackout-fade \"+1\": expected seconds, 0 to 10"},
    {"UiScaleHexadecimal", {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--ui-scale", "0x1p1"},
     2, "--ui-scale \"0x1p1\": expected a number, 0.25 to 8"},
    {"SetWholeNumberWithPlus",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Input mode=+5"},
     2, "\"Input mode\" takes a whole number, not \"+5\""},
    {"SetWholeNumberTabFirst",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Input mode=\t5"},
     2, "\"Input mode\" takes a whole number, not \"\\t5\""},
    {"SetNumberHexadecimal",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Transmission=0x1p-1"},
     2, "\"Transmission\" takes a number, not \"0x1p-1\""},
    {"SetNumberWithPlus",
     {"--headless", "--source", "@in.rgb", "--record", "@out.rgb", "--set", "Transmission=+0.5"},
     2, "\"Transmission\" takes a number, not \"+0.5\""},
};

// Runs the same test body over the second table, so these rows too must leave the folder as it
// was.
INSTANTIATE_TEST_SUITE_P(NumberGarbage, Mistake, testing::ValuesIn(numberGarbageCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
