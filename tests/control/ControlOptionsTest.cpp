// The live-control options: each read into its field, each mistake named, and none of them
// given means no live control at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunOptions.h"
#include "cli/ParsedOptions.h"

namespace {

using Parsed = ParsedOptions;
const auto parse = parseOptions;

} // namespace

TEST(ControlOptions, EachIsReadAndAnyOneOpensLiveControl) {
    EXPECT_FALSE(wantsLiveControl(parse({"--source", "test", "--stats"}).options));

    Parsed p = parse({"--data", "/tmp/a", "--osc", "9000", "--osc-feedback", "10.0.0.2:9001",
                      "--midi", "--midi-map", "map.xml", "--preset", "p.xml"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.dataFolder, "/tmp/a");
    EXPECT_EQ(p.options.oscPort, 9000);
    EXPECT_EQ(p.options.oscFeedback, "10.0.0.2:9001");
    EXPECT_TRUE(p.options.midi);
    EXPECT_EQ(p.options.midiName, "");
    EXPECT_EQ(p.options.midiMapFile, "map.xml");
    EXPECT_EQ(p.options.presetFile, "p.xml");

    struct Row {
        std::vector<const char*> args;
        const char* midiName;
    } names[] = {
        {{"--midi", "nanoKONTROL"}, "nanoKONTROL"},
        {{"--midi=Launch Control"}, "Launch Control"},
        {{"--midi", "--source", "test"}, ""},
    };
    for (const Row& row : names) {
        p = parse(row.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_TRUE(p.options.midi);
        EXPECT_EQ(p.options.midiName, row.midiName);
        EXPECT_TRUE(wantsLiveControl(p.options));
    }
    // scripts/run.sh gives the user's folder first; one given after it wins.
    p = parse({"--data", "/home/me/.local/share/kelvane", "--data=elsewhere"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.dataFolder, "elsewhere");
}

TEST(ControlOptions, MistakesAreNamed) {
    struct Row {
        std::vector<const char*> args;
        const char* message;
    } rows[] = {
        {{"--osc"}, "--osc needs a value"},
        {{"--osc", "0"}, "--osc \"0\": expected a UDP port, 1 to 65535"},
        {{"--osc", "65536"}, "--osc \"65536\": expected a UDP port, 1 to 65535"},
        {{"--osc", "udp"}, "--osc \"udp\": expected a UDP port, 1 to 65535"},
        {{"--osc", "1", "--osc", "2"}, "--osc given twice"},
        {{"--osc-feedback", "host"},
         "--osc-feedback \"host\": expected HOST:PORT, such as 192.168.1.20:9000"},
        {{"--osc-feedback", ":9000"},
         "--osc-feedback \":9000\": expected HOST:PORT, such as 192.168.1.20:9000"},
        {{"--osc-feedback", "h:0"},
         "--osc-feedback \"h:0\": expected HOST:PORT, such as 192.168.1.20:9000"},
        {{"--data"}, "--data needs a value"},
        {{"--preset="}, "--preset needs a value, not an empty one"},
        {{"--midi-map"}, "--midi-map needs a value"},
        {{"--midi", "--midi"}, "--midi given twice"},
    };
    for (const Row& row : rows) {
        const Parsed p = parse(row.args);
        EXPECT_FALSE(p.ok) << row.message;
        EXPECT_EQ(p.error, row.message);
    }
}

TEST(ControlOptions, HelpListsThem) {
    const std::string help = runOptionsHelp();
    for (const char* option : {"--data DIR", "--preset FILE", "--osc PORT", "--osc-feedback HOST:PORT",
                               "--midi [NAME]", "--midi-map FILE"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}
