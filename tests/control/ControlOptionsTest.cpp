// The live-control options: each read into its field, each mistake named, and none of them
// given means no live control at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunOptions.h"
#include "cli/ParsedOptions.h"

namespace {

using Parsed = ParsedOptions;
// Parsing runs inside the test's own process, so a refused command line comes back as a value
// whose message can be compared, with no program to start or stop.
const auto parse = parseOptions;

} // namespace

// One parsed result is reused for several command lines, so each new parse replaces every field
// the checks before it looked at.
TEST(ControlOptions, EachIsReadAndAnyOneOpensLiveControl) {
    EXPECT_FALSE(wantsLiveControl(parse({"--source", "test", "--stats"}).options));

    // --midi stands right before another option here. Its name is optional, and a next word that
    // is itself an option is not taken as the name: midi becomes true while midiName stays empty.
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
    // The name may be the next word or follow an equals sign, where it may hold a space. Named or
    // not, --midi is enough on its own to ask for live control.
    for (const Row& row : names) {
        p = parse(row.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_TRUE(p.options.midi);
        EXPECT_EQ(p.options.midiName, row.midiName);
        EXPECT_TRUE(wantsLiveControl(p.options));
    }
    // scripts/run.sh gives the user's folder first; one given after it wins.
    p = parse({"--data", "/home/me/.local/share/kelvane", "--data=elsewhere"});
    // A repeated --data is accepted, unlike --osc, --midi and --osc-allow, which are refused as
    // given twice.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.dataFolder, "elsewhere");
}

// Whole messages are compared, so rewording one in the parser means changing its row here too. The
// port rows stand just outside the range: 0 and 65536 are refused where 1 and 65535 are the bounds
// named.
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
        {{"--osc", "::1:9000"}, "--osc \"::1:9000\": expected [ADDRESS:]PORT, such as 9000, 192.168.1.5:9000 or [::1]:9000"},
        {{"--osc", ":9000"}, "--osc \":9000\": expected [ADDRESS:]PORT, such as 9000, 192.168.1.5:9000 or [::1]:9000"},
        {{"--osc", "[::1]:0"}, "--osc \"[::1]:0\": expected [ADDRESS:]PORT, such as 9000, 192.168.1.5:9000 or [::1]:9000"},
        {{"--osc-feedback", "::1:9000"},
         "--osc-feedback \"::1:9000\": expected HOST:PORT, such as 192.168.1.20:9000"},
        {{"--osc", "1", "--osc-allow", "10.0.0.1", "--osc-allow", "10.0.0.2"}, "--osc-allow given twice"},
        {{"--osc", "1", "--osc-allow", "10.0.0.1/40"},
         "--osc-allow \"10.0.0.1/40\": \"10.0.0.1/40\" is no address or range (such as 192.168.1.20, "
         "192.168.1.0/24 or fe80::/64)"},
        {{"--osc-allow", "10.0.0.1"}, "--osc-allow names who may send to --osc; give --osc [ADDRESS:]PORT too"},
    };
    // "::1:9000" is refused because the colon before a port cannot be told from the address's own
    // colons without brackets. The last row is a mistake between options: --osc-allow is well
    // formed but has no --osc to apply to.
    for (const Row& row : rows) {
        const Parsed p = parse(row.args);
        EXPECT_FALSE(p.ok) << row.message;
        EXPECT_EQ(p.error, row.message);
    }
}

// One reader for every HOST:PORT: IPv4, IPv6 in brackets and names, where each option takes one.
TEST(ControlOptions, AddressesAreReadOneWay) {
    // A port alone leaves the host empty. For --osc, "[::1]:9000" is taken apart into host "::1"
    // and port 9000, without the brackets.
    struct Row {
        std::vector<const char*> args;
        const char* oscHost;
        int oscPort;
        const char* feedback;
        const char* allow;
    } rows[] = {
        {{"--osc", "9000"}, "", 9000, "", ""},
        {{"--osc", "192.168.1.5:9000"}, "192.168.1.5", 9000, "", ""},
        {{"--osc", "[::1]:9000", "--osc-feedback", "[::1]:9001"}, "::1", 9000, "[::1]:9001", ""},
        {{"--osc", "localhost:9000", "--osc-feedback", "tablet.local:9001"}, "localhost", 9000, "tablet.local:9001", ""},
        {{"--osc", "9000", "--osc-allow", "192.168.1.0/24,fe80::/64,10.0.0.7"}, "", 9000, "",
         "192.168.1.0/24,fe80::/64,10.0.0.7"},
    };
    // The feedback target and the allow list are expected back exactly as typed, brackets and
    // commas included; only the --osc value is split into fields.
    for (const Row& row : rows) {
        const Parsed p = parse(row.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.oscHost, row.oscHost);
        EXPECT_EQ(p.options.oscPort, row.oscPort);
        EXPECT_EQ(p.options.oscFeedback, row.feedback);
        EXPECT_EQ(p.options.oscAllow, row.allow);
    }
}

// Each option is looked for together with the form of its value, so help that names an option but
// shows another form fails as well.
TEST(ControlOptions, HelpListsThem) {
    const std::string help = runOptionsHelp();
    for (const char* option : {"--data DIR", "--preset FILE", "--osc [ADDRESS:]PORT", "--osc-allow NET[,NET...]",
                               "--osc-feedback HOST:PORT",
                               "--midi [NAME]", "--midi-map FILE"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}
