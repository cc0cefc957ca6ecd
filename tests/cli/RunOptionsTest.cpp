// The command line: every option read into its field, every mistake named in its message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RunOptions.h"
#include "cli/ParsedOptions.h"
#include "RunStats.h"

namespace {

using Parsed = ParsedOptions;
// The tests below call the parser through this name. auto needs exactly one parseOptions to choose
// from: were a second overload added, this line would no longer compile.
const auto parse = parseOptions;

// An empty argument list is a complete command line, so this test fixes the defaults. The defaults
// of the interface scale and the blackout fade are fixed by rows of the table below that also pass
// no arguments.
TEST(RunOptions, NoOptionsMeansTheCameraZeroInAWindow) {
    const Parsed parsed = parse({});
    // Stops here on a failed parse, since the fields would then say nothing about the defaults;
    // the parser's own message is printed instead.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const RunOptions& o = parsed.options;
    EXPECT_EQ(o.device, 0);
    EXPECT_TRUE(o.source.empty());
    EXPECT_FALSE(o.headless);
    // 0 stands for "no count given". It cannot be confused with a given count, because --frames 0
    // is refused in the table of mistakes.
    EXPECT_EQ(o.frames, 0);
    EXPECT_TRUE(o.keys.empty());
    EXPECT_TRUE(o.settings.empty());
    EXPECT_TRUE(o.settingsFile.empty());
    EXPECT_TRUE(o.recordPath.empty());
    EXPECT_FALSE(o.stats);
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.width, 512);
    EXPECT_EQ(o.height, 384);
    EXPECT_EQ(o.sourceAspect, OF_VIDEO_ASPECT_STRETCH);
    // As with the frame count, 0 means the option was absent: --threads accepts 1 to 256, so a
    // parsed value is never 0.
    EXPECT_EQ(o.threads, 0);
    // sourceOf turns the parsed options into the description of a source. With an empty source
    // text it falls back to the camera and takes its number from device.
    EXPECT_EQ(sourceOf(o).kind, ofVideoSource::CAMERA);
    EXPECT_EQ(sourceOf(o).device, 0);
}

// One accepted command line with the check of what it was read into. A new option is covered by
// adding a row; the test body stays as it is.
struct GoodCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores, or GoogleTest refuses it.
    const char* name;
    // The arguments in the order they are typed, without the program's name in front.
    std::vector<const char*> args;
    // Runs only after the parse has succeeded. An ASSERT inside it leaves the check alone, not the
    // test body that called it.
    std::function<void(const RunOptions&)> check;
};

class RunOptionsGood : public testing::TestWithParam<GoodCase> {};

// One body serves the whole table: parse the row's arguments, insist on success, then hand the
// options to the row's own check.
TEST_P(RunOptionsGood, ReadsTheValue) {
    const Parsed parsed = parse(GetParam().args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    GetParam().check(parsed.options);
}

// The rows use both spellings of a value, "--device 3" and "--device=2", and both must reach the
// same field. Rows with several options also vary their order.
const GoodCase goodCases[] = {
    {"Device", {"--device", "3"}, [](const RunOptions& o) {
         // The number is followed one step further than the field, through sourceOf, so that an
         // option which is stored but not used for the camera would fail here.
         EXPECT_EQ(o.device, 3);
         EXPECT_EQ(sourceOf(o).kind, ofVideoSource::CAMERA);
         EXPECT_EQ(sourceOf(o).device, 3);
     }},
    {"DeviceInline", {"--device=2"}, [](const RunOptions& o) { EXPECT_EQ(o.device, 2); }},
    {"SourceTest", {"--source", "test"}, [](const RunOptions& o) {
         // The word "test" is kept as typed in source, and sourceOf gives it a meaning of its own
         // instead of taking it for a file name.
         EXPECT_EQ(o.source, "test");
         EXPECT_EQ(sourceOf(o).kind, ofVideoSource::TEST_PICTURE);
         // The test picture counts as live, like a camera. This is what makes --headless --source
         // test need a frame count.
         EXPECT_TRUE(isLiveSource(sourceOf(o)));
     }},
    {"SourceFile", {"--source", "clip.webm"}, [](const RunOptions& o) {
         // The kind is chosen from the text alone, as no such file exists for this test: clip.webm
         // is a file, in.rgb is raw frames, and a name with %05d is an image sequence.
         EXPECT_EQ(sourceOf(o).kind, ofVideoSource::FILE);
         EXPECT_EQ(sourceOf(o).location, "clip.webm");
         // A file is not live, so a headless run over it is accepted without --frames.
         EXPECT_FALSE(isLiveSource(sourceOf(o)));
     }},
    {"SourceRaw", {"--source=in.rgb"}, [](const RunOptions& o) {
         EXPECT_EQ(sourceOf(o).kind, ofVideoSource::RAW_FRAMES);
     }},
    {"SourceSequence", {"--source", "frames/%05d.png"}, [](const RunOptions& o) {
         EXPECT_EQ(sourceOf(o).kind, ofVideoSource::IMAGE_SEQUENCE);
     }},
    {"HeadlessFile", {"--headless", "--source", "in.rgb"}, [](const RunOptions& o) {
         EXPECT_TRUE(o.headless);
         // The same two options with "test" as the source are a mistake. Here the count may stay 0
         // because the source is not live.
         EXPECT_EQ(o.frames, 0);
     }},
    {"HeadlessLiveWithFrames", {"--headless", "--source", "test", "--frames", "5"},
     [](const RunOptions& o) {
         // --frames comes after --headless and the live source, so the parser can judge the
         // combination only once it has read all the arguments. A check made on meeting --headless
         // would refuse this line.
         EXPECT_TRUE(o.headless);
         EXPECT_EQ(o.frames, 5);
     }},
    {"HeadlessCameraWithFrames", {"--frames=7", "--headless"}, [](const RunOptions& o) {
         // No source is named, so this is the camera, and the count stands before --headless.
         // Together with the row above it shows that the order does not matter.
         EXPECT_EQ(o.frames, 7);
     }},
    {"FramesInWindow", {"--frames", "1"}, [](const RunOptions& o) { EXPECT_EQ(o.frames, 1); }},
    {"Keys", {"--keys", "xlh"}, [](const RunOptions& o) { EXPECT_EQ(o.keys, "xlh"); }},
    {"KeysStartingWithDash", {"--keys", "-x"}, [](const RunOptions& o) { EXPECT_EQ(o.keys, "-x"); }},
    {"SetRepeated",
     {"--set", "Input mode=6", "--set=Transmission=0.5", "--set", "Effect-chain/0 - XOR/Value=-5"},
     [](const RunOptions& o) {
         // Repeats of --set are collected, where a second --device is refused. The size is
         // asserted first because the lines below index the list.
         ASSERT_EQ(o.settings.size(), 3u);
         // The entries keep the order of the command line, and each is split at its '=': "Input
         // mode=6" gives the path "Input mode" and the value "6", blanks in the path included.
         EXPECT_EQ(o.settings[0].path, "Input mode");
         EXPECT_EQ(o.settings[0].value, "6");
         EXPECT_EQ(o.settings[1].path, "Transmission");
         EXPECT_EQ(o.settings[1].value, "0.5");
         EXPECT_EQ(o.settings[2].path, "Effect-chain/0 - XOR/Value");
         // Values stay text at this stage. Whether "-5" suits the control is not decided by the
         // parser, which knows paths only as strings.
         EXPECT_EQ(o.settings[2].value, "-5");
     }},
    {"SettingsFile", {"--settings", "saved.xml"}, [](const RunOptions& o) {
         EXPECT_EQ(o.settingsFile, "saved.xml");
     }},
    {"Record", {"--record", "out.webm"}, [](const RunOptions& o) {
         EXPECT_EQ(o.recordPath, "out.webm");
     }},
    {"Stats", {"--stats"}, [](const RunOptions& o) { EXPECT_TRUE(o.stats); }},
    {"OutputMonitorFitsByDefault", {"--output-monitor", "2"}, [](const RunOptions& o) {
         // Monitors count from 1, while camera devices count from 0, so --output-monitor 0 is a
         // mistake and --device 0 is not.
         EXPECT_EQ(o.outputMonitor, 2);
         // FIT applies when a monitor is given without --aspect. The reverse, --aspect without a
         // monitor, is refused.
         EXPECT_EQ(o.outputFit, PictureFit::FIT);
     }},
    {"OutputAspects", {"--output-monitor=1", "--aspect", "fill"}, [](const RunOptions& o) {
         EXPECT_EQ(o.outputMonitor, 1);
         EXPECT_EQ(o.outputFit, PictureFit::FILL);
     }},
    {"Streams", {"--stream", "udp://127.0.0.1:5000", "--stream=srt://stage.local:7001", "--stream", "srt://:7002",
                 "--stream", "v4l2:/dev/video9"},
     [](const RunOptions& o) {
         // --stream may be repeated like --set, in either spelling, and the four targets keep
         // their order.
         ASSERT_EQ(o.streams.size(), 4u);
         EXPECT_EQ(o.streams[0].kind, ofVideoStreamTarget::UDP);
         EXPECT_EQ(o.streams[0].host, "127.0.0.1");
         EXPECT_EQ(o.streams[0].port, 5000);
         EXPECT_EQ(o.streams[1].kind, ofVideoStreamTarget::SRT_CALLER);
         EXPECT_EQ(o.streams[1].host, "stage.local");
         EXPECT_EQ(o.streams[1].port, 7001);
         EXPECT_EQ(o.streams[2].kind, ofVideoStreamTarget::SRT_LISTENER);
         EXPECT_EQ(o.streams[2].port, 7002);
         EXPECT_EQ(o.streams[3].kind, ofVideoStreamTarget::V4L2);
         EXPECT_EQ(o.streams[3].device, "/dev/video9");
         // url keeps the whole text as typed, next to the part cut out of it: here device is what
         // follows "v4l2:".
         EXPECT_EQ(o.streams[3].url, "v4l2:/dev/video9");
     }},
    {"StreamsOnThisComputer", {"--stream", "pipewire", "--stream=shm:/tmp/kelvane-picture"},
     [](const RunOptions& o) {
         ASSERT_EQ(o.streams.size(), 2u);
         EXPECT_EQ(o.streams[0].kind, ofVideoStreamTarget::PIPEWIRE);
         // "pipewire" is a complete target on its own, with nothing to split off; "pipewire:cam"
         // is among the mistakes.
         EXPECT_EQ(o.streams[0].url, "pipewire");
         EXPECT_EQ(o.streams[1].kind, ofVideoStreamTarget::SHARED_MEMORY);
         EXPECT_EQ(o.streams[1].socketPath, "/tmp/kelvane-picture");
     }},
    {"Version", {"--version", "--bogus"}, [](const RunOptions& o) { EXPECT_TRUE(o.version); }},
    {"OutputStretch", {"--aspect=stretch", "--output-monitor", "3"},
     [](const RunOptions& o) { EXPECT_EQ(o.outputFit, PictureFit::STRETCH); }},
    {"SizeHD", {"--size", "1920x1080"}, [](const RunOptions& o) {
         EXPECT_EQ(o.width, 1920);
         EXPECT_EQ(o.height, 1080);
     }},
    {"SizeSmallest", {"--size=1x1"}, [](const RunOptions& o) {
         // The smallest size allowed. A 0 in either place is refused, so later code may divide by
         // the width and the height of a parsed size.
         EXPECT_EQ(o.width, 1);
         EXPECT_EQ(o.height, 1);
     }},
    {"SizeLargest", {"--size", "3840x2160"}, [](const RunOptions& o) {
         // Both limits belong to the range: 3840x2160 passes, while 3841x2160 and 3840x2161 fail,
         // one for each side.
         EXPECT_EQ(o.width, 3840);
         EXPECT_EQ(o.height, 2160);
     }},
    {"SourceAspectFit", {"--source-aspect", "fit"}, [](const RunOptions& o) {
         // The words here are stretch, fit and crop, while --aspect for the output window takes
         // stretch, fit and fill. The two lists must not be merged.
         EXPECT_EQ(o.sourceAspect, OF_VIDEO_ASPECT_FIT);
     }},
    {"SourceAspectCrop", {"--source-aspect=crop"}, [](const RunOptions& o) {
         EXPECT_EQ(o.sourceAspect, OF_VIDEO_ASPECT_CROP);
     }},
    {"SourceAspectStretch", {"--source-aspect", "stretch"}, [](const RunOptions& o) {
         EXPECT_EQ(o.sourceAspect, OF_VIDEO_ASPECT_STRETCH);
     }},
    {"Threads", {"--threads", "3"}, [](const RunOptions& o) { EXPECT_EQ(o.threads, 3); }},
    {"UiScale", {"--ui-scale", "1.5"}, [](const RunOptions& o) { EXPECT_EQ(o.uiScale, 1.5f); }},
    {"UiScaleByDefaultTheMonitors", {}, [](const RunOptions& o) { EXPECT_EQ(o.uiScale, 0.0f); }},
    {"BlackoutFade", {"--blackout-fade", "2.5"}, [](const RunOptions& o) { EXPECT_EQ(o.blackoutFade, 2.5); }},
    {"BlackoutFadeByDefaultHalfASecond", {}, [](const RunOptions& o) { EXPECT_EQ(o.blackoutFade, 0.5); }},
    {"Help", {"--help"}, [](const RunOptions& o) { EXPECT_TRUE(o.help); }},
    {"ShortHelp", {"-h"}, [](const RunOptions& o) { EXPECT_TRUE(o.help); }},
    {"HelpWinsOverLaterMistakes", {"--help", "--bogus"}, [](const RunOptions& o) {
         // Reading ends in success at --help, so the unknown option behind it is not reported. The
         // --version row expects the same.
         EXPECT_TRUE(o.help);
     }},
};

INSTANTIATE_TEST_SUITE_P(Options, RunOptionsGood, testing::ValuesIn(goodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One refused command line with the text the user gets. The names follow the same rule as those of
// GoodCase.
struct BadCase {
    const char* name;
    std::vector<const char*> args;
    // Compared as a whole, not searched for, so any change of wording in the parser has to be made
    // here too.
    const char* message;
};

class RunOptionsBad : public testing::TestWithParam<BadCase> {};

TEST_P(RunOptionsBad, NamesTheMistake) {
    const Parsed parsed = parse(GetParam().args);
    // This and the next check both continue on failure, so a command line that was wrongly
    // accepted still shows what the error text held.
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, GetParam().message);
}

// A wrong value is quoted as typed, with the allowed range after it. A missing value ("--device")
// and an empty one ("--device=") have different messages. The limits are tried just outside the
// range, such as 257 threads where 256 is the most.
const BadCase badCases[] = {
    {"UnknownOption", {"--bogus"}, "unknown option \"--bogus\""},
    {"UnknownOptionWithValue", {"--bogus=1"}, "unknown option \"--bogus\""},
    {"StrayArgument", {"clip.webm"}, "unexpected argument \"clip.webm\""},
    {"SingleDash", {"-x"}, "unexpected argument \"-x\""},
    {"DeviceMissing", {"--device"}, "--device needs a value"},
    {"DeviceEmpty", {"--device="}, "--device needs a value, not an empty one"},
    {"DeviceWord", {"--device", "one"}, "--device \"one\": expected a device number, 0 or more"},
    {"DeviceNegative", {"--device", "-1"}, "--device \"-1\": expected a device number, 0 or more"},
    {"DeviceTrailing", {"--device", "1x"}, "--device \"1x\": expected a device number, 0 or more"},
    {"DeviceHuge", {"--device", "99999999999"},
     "--device \"99999999999\": expected a device number, 0 or more"},
    {"DeviceTwice", {"--device", "1", "--device", "2"}, "--device given twice"},
    {"SourceMissing", {"--source"}, "--source needs a value"},
    {"SourceWithDevice", {"--device", "1", "--source", "test"},
     "--device and --source cannot be used together"},
    {"HeadlessValue", {"--headless=yes"}, "--headless takes no value"},
    {"HeadlessCameraWithoutFrames", {"--headless"},
     "--headless with a live source (a camera or --source test) needs --frames N"},
    {"HeadlessTestWithoutFrames", {"--headless", "--source", "test"},
     "--headless with a live source (a camera or --source test) needs --frames N"},
    {"FramesMissing", {"--frames"}, "--frames needs a value"},
    {"FramesZero", {"--frames", "0"}, "--frames \"0\": expected a whole number, 1 or more"},
    {"FramesFraction", {"--frames", "2.5"}, "--frames \"2.5\": expected a whole number, 1 or more"},
    {"FramesPlus", {"--frames", "+3"}, "--frames \"+3\": expected a whole number, 1 or more"},
    {"KeysMissing", {"--keys"}, "--keys needs a value"},
    {"SetMissing", {"--set"}, "--set needs a value"},
    {"SetWithoutEquals", {"--set", "Input mode"},
     "--set \"Input mode\": expected PATH=VALUE, such as \"Input mode=6\""},
    {"SetWithoutPath", {"--set", "=6"},
     "--set \"=6\": expected PATH=VALUE, such as \"Input mode=6\""},
    {"SetWithoutValue", {"--set", "Input mode="},
     "--set \"Input mode=\": expected PATH=VALUE, such as \"Input mode=6\""},
    {"SettingsMissing", {"--settings"}, "--settings needs a value"},
    {"RecordMissing", {"--record"}, "--record needs a value"},
    {"RecordTwice", {"--record", "a.rgb", "--record", "b.rgb"}, "--record given twice"},
    {"StatsValue", {"--stats=1"}, "--stats takes no value"},
    {"OutputMonitorZero", {"--output-monitor", "0"}, "--output-monitor \"0\": expected a monitor number, 1 or more"},
    {"OutputMonitorWord", {"--output-monitor", "HDMI-1"},
     "--output-monitor \"HDMI-1\": expected a monitor number, 1 or more"},
    {"OutputMonitorTwice", {"--output-monitor", "1", "--output-monitor", "2"}, "--output-monitor given twice"},
    {"OutputMonitorHeadless", {"--headless", "--source", "in.rgb", "--output-monitor", "2"},
     "--output-monitor needs a window; it cannot be used with --headless"},
    {"AspectUnknown", {"--output-monitor", "2", "--aspect", "zoom"}, "--aspect \"zoom\": expected stretch, fit or fill"},
    {"StreamMissing", {"--stream"}, "--stream needs a value"},
    {"StreamUnknownScheme", {"--stream", "rtmp://host/live"},
     "--stream \"rtmp://host/live\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"StreamUdpWithoutHost", {"--stream", "udp://:5000"},
     "--stream \"udp://:5000\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"StreamPortTooBig", {"--stream", "udp://127.0.0.1:70000"},
     "--stream \"udp://127.0.0.1:70000\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"StreamPortZero", {"--stream", "srt://:0"},
     "--stream \"srt://:0\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"StreamNoPort", {"--stream", "srt://host"},
     "--stream \"srt://host\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"StreamDeviceNotInDev", {"--stream", "v4l2:video9"},
     "--stream \"v4l2:video9\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"StreamSharedMemoryWithoutPath", {"--stream", "shm:"},
     "--stream \"shm:\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"StreamPipewireWithName", {"--stream", "pipewire:cam"},
     "--stream \"pipewire:cam\": expected udp://HOST:PORT, srt://HOST:PORT, srt://:PORT, v4l2:/dev/videoN, pipewire or shm:PATH"},
    {"AspectWithoutOutput", {"--aspect", "fill"}, "--aspect is for the output window; give --output-monitor N too"},
    {"SizeMissing", {"--size"}, "--size needs a value"},
    {"SizeZeroWidth", {"--size", "0x384"}, "--size \"0x384\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeZeroHeight", {"--size", "512x0"}, "--size \"512x0\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeTooWide", {"--size", "3841x2160"}, "--size \"3841x2160\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeTooHigh", {"--size", "3840x2161"}, "--size \"3840x2161\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeNegative", {"--size", "-512x384"}, "--size \"-512x384\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeOneNumber", {"--size", "512"}, "--size \"512\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeCapitalX", {"--size", "512X384"}, "--size \"512X384\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeTrailing", {"--size", "512x384x2"}, "--size \"512x384x2\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeSpaces", {"--size", "512 x 384"}, "--size \"512 x 384\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"SizeTwice", {"--size", "8x8", "--size", "9x9"}, "--size given twice"},
    {"SourceAspectUnknown", {"--source-aspect", "zoom"},
     "--source-aspect \"zoom\": expected stretch, fit or crop"},
    {"SourceAspectMissing", {"--source-aspect"}, "--source-aspect needs a value"},
    {"ThreadsZero", {"--threads", "0"}, "--threads \"0\": expected a whole number, 1 to 256"},
    {"UiScaleZero", {"--ui-scale", "0"}, "--ui-scale \"0\": expected a number, 0.25 to 8"},
    {"UiScaleTooLarge", {"--ui-scale", "9"}, "--ui-scale \"9\": expected a number, 0.25 to 8"},
    {"UiScaleWord", {"--ui-scale", "big"}, "--ui-scale \"big\": expected a number, 0.25 to 8"},
    {"UiScaleNan", {"--ui-scale", "nan"}, "--ui-scale \"nan\": expected a number, 0.25 to 8"},
    {"UiScaleEmpty", {"--ui-scale", ""}, "--ui-scale needs a value, not an empty one"},
    {"BlackoutFadeNegative", {"--blackout-fade", "-1"}, "--blackout-fade \"-1\": expected seconds, 0 to 10"},
    {"BlackoutFadeWord", {"--blackout-fade", "slow"}, "--blackout-fade \"slow\": expected seconds, 0 to 10"},
    {"BlackoutFadeTwice", {"--blackout-fade", "1", "--blackout-fade", "2"}, "--blackout-fade given twice"},
    {"ThreadsWord", {"--threads", "all"},
     "--threads \"all\": expected a whole number, 1 to 256"},
    {"ThreadsTooMany", {"--threads", "257"},
     "--threads \"257\": expected a whole number, 1 to 256"},
};

// What C's readers took (blanks ahead, '+', hexadecimal, "-0") is no number of any option.
const BadCase numberGarbageCases[] = {
    {"FramesTabFirst", {"--frames", "\t5"}, "--frames \"\t5\": expected a whole number, 1 or more"},
    {"FramesNewlineFirst", {"--frames", "\n5"}, "--frames \"\n5\": expected a whole number, 1 or more"},
    {"DeviceMinusZero", {"--device", "-0"}, "--device \"-0\": expected a device number, 0 or more"},
    {"OutputMonitorTabFirst", {"--output-monitor", "\t1"},
     "--output-monitor \"\t1\": expected a monitor number, 1 or more"},
    {"ThreadsTabFirst", {"--threads", "\t4"}, "--threads \"\t4\": expected a whole number, 1 to 256"},
    {"OscTabFirst", {"--osc", "\t9000"}, "--osc \"\t9000\": expected a UDP port, 1 to 65535"},
    {"SizeTabInside", {"--size", "512x\t384"}, "--size \"512x\t384\": expected WIDTHxHEIGHT from 1x1 to 3840x2160"},
    {"UiScaleBlankFirst", {"--ui-scale", " 2"}, "--ui-scale \" 2\": expected a number, 0.25 to 8"},
    {"UiScalePlus", {"--ui-scale", "+2"}, "--ui-scale \"+2\": expected a number, 0.25 to 8"},
    {"UiScaleHexadecimal", {"--ui-scale", "0x1p1"}, "--ui-scale \"0x1p1\": expected a number, 0.25 to 8"},
    {"BlackoutFadePlus", {"--blackout-fade", "+1"}, "--blackout-fade \"+1\": expected seconds, 0 to 10"},
    {"BlackoutFadeHexadecimal", {"--blackout-fade", "0x1"}, "--blackout-fade \"0x1\": expected seconds, 0 to 10"},
    {"BlackoutFadeTabFirst", {"--blackout-fade", "\t1"}, "--blackout-fade \"\t1\": expected seconds, 0 to 10"},
};

INSTANTIATE_TEST_SUITE_P(Options, RunOptionsBad, testing::ValuesIn(badCases),
                         [](const auto& info) { return std::string(info.param.name); });
// A second table for the same test body. It needs a prefix other than "Options", since GoogleTest
// tells two instantiations of a suite apart by it.
INSTANTIATE_TEST_SUITE_P(NumberGarbage, RunOptionsBad, testing::ValuesIn(numberGarbageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Searches the help for fixed pieces of text, value names and function keys included. A new option
// is not noticed by itself: its text has to be added to this list.
TEST(RunOptions, HelpListsEveryOption) {
    const std::string help = runOptionsHelp();
    for (const char* option : {"--device N", "--source test", "--source PATH|URI", "--headless",
                               "--frames N", "--keys STRING", "--settings FILE",
                               "--set PATH=VALUE", "--record PATH", "--stats", "--help",
                               "--output-monitor N", "--aspect MODE", "--size WxH",
                               "--source-aspect", "--threads N", "--stream URL", "--version",
                               "pipewire", "shm:PATH", "--blackout-fade S", "F5 blackout", "F6 freeze",
                               "F3 the status line"}) {
        // Only the missing piece is printed, not the whole help, and the loop goes on so that one
        // run names every gap.
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(FrameTimes, MedianAndWorstOfWhatWasAdded) {
    FrameTimes times;
    // With nothing added both results are 0, so a caller can report an empty period without asking
    // for the count first.
    EXPECT_EQ(times.median(), 0);
    EXPECT_EQ(times.worst(), 0);
    for (double t : {5.0, 1.0, 9.0, 3.0, 7.0}) times.add(t);
    EXPECT_EQ(times.count(), 5u);
    // The values went in unsorted; in order they are 1 3 5 7 9, and the middle one is 5. Taking
    // the third as added would give 9.
    EXPECT_EQ(times.median(), 5.0);
    EXPECT_EQ(times.worst(), 9.0);
    // Makes the count even. The two middle values are then 3 and 5, so the result shows which of
    // them is taken, and that they are not averaged to 4.
    times.add(2.0);
    EXPECT_EQ(times.median(), 5.0); // upper middle of 1 2 3 5 7 9
    times.clear();
    EXPECT_EQ(times.count(), 0u);
    // clear() forgets the worst as well as the samples. Otherwise the 9 of one period would be
    // reported again in the next.
    EXPECT_EQ(times.worst(), 0);
}

// Two rules that differ on purpose: the samples are limited to the latest ones, while the worst
// covers everything added since the last clear.
TEST(FrameTimes, KeepsTheLatestWhenFullButTheWorstOfAll) {
    FrameTimes times;
    times.add(1000.0);
    // With the 1000 before it this adds one more than fits, so the oldest sample has to give way.
    for (size_t i = 0; i < FrameTimes::capacity; ++i) times.add(2.0);
    // The count is that of the samples held. It stops at the capacity although capacity + 1 were
    // added.
    EXPECT_EQ(times.count(), FrameTimes::capacity);
    EXPECT_EQ(times.median(), 2.0);
    // The 1000 is no longer among the held samples, so the worst must be kept apart from them and
    // not searched for among them.
    EXPECT_EQ(times.worst(), 1000.0);
}

TEST(RunStats, ReportsAPeriodAndStartsTheNext) {
    using namespace std::chrono_literals;
    RunStats stats;
    // Every time is handed in by the test, so no clock is read and nothing sleeps. The clock's
    // zero point serves as well as any other start.
    const RunStats::Clock::time_point t0{};
    stats.start(t0);
    EXPECT_FALSE(stats.hasFrames());
    for (int i = 0; i < 3; ++i) {
        stats.frameProcessed();
        // Gives update times of 2, 3 and 4 ms, hence the median of 3.00 and the worst of 4.00 in
        // the report.
        stats.addUpdateTime(2.0 + i);
    }
    for (int i = 0; i < 4; ++i) {
        stats.frameDrawn();
        stats.addDrawTime(0.5);
    }
    EXPECT_TRUE(stats.hasFrames());
    // A period lasts one second with its end included: 999 ms is too early, exactly 1 s is enough.
    EXPECT_FALSE(stats.isPeriodOver(t0 + 999ms));
    EXPECT_TRUE(stats.isPeriodOver(t0 + 1s));
    // report() both builds the line and starts the next period at the time it is given, so it must
    // be called once per period. The two frame counts are separate: 3 processed, 4 drawn.
    EXPECT_EQ(stats.report(t0 + 1s),
              "stats: 3 camera frames processed, 4 frames drawn in 1.00 s; update median 3.00 ms, "
              "worst 4.00 ms; draw median 0.50 ms, worst 0.50 ms");
    EXPECT_FALSE(stats.hasFrames());
    // The new period began at t0 + 1s, so only 500 ms of it have passed. Had the start stayed at
    // t0, this would be true.
    EXPECT_FALSE(stats.isPeriodOver(t0 + 1500ms));
}

} // namespace
