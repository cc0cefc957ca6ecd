// The data folder end to end, with the built program: pipes beside its files never hold it up,
// a second instance on the same folder keeps its presets and map read-only, and a run refused
// for its command line leaves the folder exactly as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OscClient.h"
#include "Process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::OscClient;

constexpr auto patience = 30s;

constexpr const char* learnedMap =
    "<midi-map>\n  <cc channel=\"2\" number=\"21\" address=\"/kelvane/transmission\" />\n</midi-map>\n";
constexpr const char* givenMap =
    "<?xml version=\"1.0\"?>\n<midi-map>\n  <cc channel=\"1\" number=\"7\" address=\"/kelvane/distance\" />\n</midi-map>\n";

class DataFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "data";
        testsupport::writeFile((root / "map.xml").string(), givenMap);
    }
    void TearDown() override { fs::remove_all(root); }

    // A live instrument on the data folder, answering OSC on its own port.
    struct Instrument {
        int port = testsupport::freeUdpPort();
        std::unique_ptr<testsupport::Process> process;
        std::string log() const { return process->out() + process->err(); }
    };
    std::unique_ptr<Instrument> start(const std::vector<std::string>& extra = {}) {
        auto instrument = std::make_unique<Instrument>();
        std::vector<std::string> argv{KELVANE_BINARY, "--source",   "test", "--headless",
                                      "--frames",     "100000000", "--osc", std::to_string(instrument->port),
                                      "--data",       data.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        instrument->process = std::make_unique<testsupport::Process>(argv, "");
        return instrument;
    }
    bool answers(const Instrument& instrument, std::chrono::milliseconds within = patience) {
        return client.query(instrument.port, "/kelvane/chain/count", within).has_value();
    }
    double number(const Instrument& instrument, const std::string& address) {
        return client.number(instrument.port, address);
    }
    bool logs(const Instrument& instrument, const std::string& part) {
        return testsupport::waitUntil([&] { return instrument.log().find(part) != std::string::npos; }, patience);
    }

    // Every file below the folder with its bytes.
    std::map<std::string, std::string> contents(const fs::path& folder) const {
        std::map<std::string, std::string> found;
        if (!fs::exists(folder)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found[entry.path().lexically_relative(folder).string()] =
                entry.is_regular_file() ? testsupport::readFile(entry.path().string()) : "(not a file)";
        return found;
    }

    fs::path root, data;
    OscClient client;
};

// A pipe where a fixed temporary name used to be: the write goes on beside it.
struct PipeCase {
    const char* name;
    const char* pipe;                // in the data folder
    std::vector<std::string> extra;  // options
    const char* done;                // what the instrument logs, or "" for none
    const char* written;             // the file that is then whole in the data folder
    const char* holds;               // what it holds
};

class PipeBesideAFile : public DataFolderTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeBesideAFile, NeverHoldsTheInstrumentAndASignalEndsIt) {
    const PipeCase& c = GetParam();
    fs::create_directories((data / c.pipe).parent_path());
    ASSERT_EQ(mkfifo((data / c.pipe).c_str(), 0600), 0);
    std::vector<std::string> extra = c.extra;
    for (std::string& arg : extra)
        if (arg[0] == '@') arg = (root / arg.substr(1)).string();
    const auto instrument = start(extra);
    ASSERT_TRUE(answers(*instrument)) << "it did not start: " << instrument->log();
    if (std::string(c.name) == "Store") client.sendInt(instrument->port, "/kelvane/preset/store", 7);
    if (*c.done) {
        EXPECT_TRUE(logs(*instrument, c.done)) << instrument->log();
    }
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::readFile((data / c.written).string()).find(c.holds) != std::string::npos; },
        patience));
    // Frames and answers go on, and an end signal ends the run at once.
    EXPECT_TRUE(answers(*instrument, 10s)) << instrument->log();
    EXPECT_EQ(instrument->process->stop(SIGTERM), std::optional<int>(0)) << instrument->log();
    struct stat info {};
    ASSERT_EQ(lstat((data / c.pipe).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced or removed";
}

INSTANTIATE_TEST_SUITE_P(
    DataFolder, PipeBesideAFile,
    ::testing::Values(PipeCase{"Store", "presets/7.xml.tmp", {}, "Preset 7 stored", "presets/7.xml", "<preset>"},
                      PipeCase{"StartWithAMap", "midi-map.xml.tmp", {"--midi-map", "@map.xml"}, "",
                               "midi-map.xml", "/kelvane/distance"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFolderTest, ASecondInstanceKeepsThePresetsAndMapReadOnly) {
    const auto first = start({"--midi-map", (root / "map.xml").string()});
    ASSERT_TRUE(answers(*first)) << first->log();
    // The first holds the folder once its run is under way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(data / "midi-map.xml"); }, patience));
    client.sendInt(first->port, "/kelvane/distance", 5);
    client.sendInt(first->port, "/kelvane/preset/store", 1);
    ASSERT_TRUE(logs(*first, "Preset 1 stored")) << first->log();
    const std::string stored = testsupport::readFile((data / "presets" / "1.xml").string());

    testsupport::writeFile((root / "other.xml").string(), learnedMap);
    const auto second = start({"--midi-map", (root / "other.xml").string()});
    ASSERT_TRUE(answers(*second)) << second->log();
    const std::string inUse = "in use by another Kelvane (process " + std::to_string(first->process->pid()) + ")";
    ASSERT_TRUE(logs(*second, inUse)) << second->log();
    EXPECT_EQ(testsupport::linesWith(second->log(), "in use by another Kelvane"), 1) << second->log();

    // Its stores are refused in one line each; its recalls read the first one's presets.
    client.sendInt(second->port, "/kelvane/distance", 9);
    client.sendInt(second->port, "/kelvane/preset/store", 1);
    client.sendInt(second->port, "/kelvane/preset/store", 2);
    EXPECT_TRUE(logs(*second, "Preset 2 not stored"));
    EXPECT_EQ(testsupport::linesWith(second->log(), "Preset 1 not stored: the data folder"), 1) << second->log();
    EXPECT_EQ(testsupport::linesWith(second->log(), " stored in "), 0) << second->log();
    EXPECT_EQ(testsupport::readFile((data / "presets" / "1.xml").string()), stored);
    EXPECT_FALSE(fs::exists(data / "presets" / "2.xml"));
    EXPECT_NE(testsupport::readFile((data / "midi-map.xml").string()).find("/kelvane/distance"), std::string::npos)
        << "the second instance's map replaced the first one's";
    client.sendInt(second->port, "/kelvane/preset/recall", 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return number(*second, "/kelvane/distance") == 5; }, patience));

    // The first one still stores; once it has ended, a new instance holds the folder.
    client.sendInt(first->port, "/kelvane/preset/store", 3);
    EXPECT_TRUE(logs(*first, "Preset 3 stored")) << first->log();
    EXPECT_EQ(first->process->stop(SIGTERM), std::optional<int>(0));
    second->process->stop(SIGTERM);
    const auto third = start();
    ASSERT_TRUE(answers(*third)) << third->log();
    client.sendInt(third->port, "/kelvane/preset/store", 2);
    EXPECT_TRUE(logs(*third, "Preset 2 stored")) << third->log();
    EXPECT_EQ(testsupport::linesWith(third->log(), "in use by another Kelvane"), 0) << third->log();
}

// Refused runs: status 2, and the data folder as it was, its learned map included.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* saying;
};

class RefusedRun : public DataFolderTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRun, LeavesTheDataFolderAsItWas) {
    fs::create_directories(data / "presets");
    testsupport::writeFile((data / "midi-map.xml").string(), learnedMap);
    testsupport::writeFile((data / "presets" / "1.xml").string(), "<preset/>\n");
    const auto before = contents(data);

    std::vector<std::string> argv{KELVANE_BINARY, "--headless", "--frames", "5", "--data", data.string(),
                                  "--midi-map", (root / "map.xml").string()};
    for (const std::string& arg : GetParam().args) argv.push_back(arg[0] == '@' ? (root / arg.substr(1)).string() : arg);
    const testsupport::CommandResult result = testsupport::runCommand(argv, "", 60s);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE((result.out + result.err).find(GetParam().saying), std::string::npos) << result.out << result.err;
    EXPECT_EQ(contents(data), before);
}

INSTANTIATE_TEST_SUITE_P(
    DataFolder, RefusedRun,
    ::testing::Values(RefusedCase{"UnknownSetting", {"--source", "test", "--set", "No such control=1"}, "no control"},
                      RefusedCase{"MissingPreset", {"--source", "test", "--preset", "@missing.xml"}, "--preset"},
                      RefusedCase{"MissingSource", {"--source", "@missing.webm"}, "could not start"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same command line without its mistake does keep the map: the case above can fail.
TEST_F(DataFolderTest, AGoodRunKeepsTheGivenMap) {
    fs::create_directories(data);
    testsupport::writeFile((data / "midi-map.xml").string(), learnedMap);
    const testsupport::CommandResult result = testsupport::runCommand(
        {KELVANE_BINARY, "--headless", "--frames", "5", "--data", data.string(), "--midi-map",
         (root / "map.xml").string(), "--source", "test"},
        "", 60s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testsupport::readFile((data / "midi-map.xml").string()), givenMap);
}

// A run that only reads (an example recalled) makes no data folder where there was none.
TEST_F(DataFolderTest, ARunThatOnlyReadsLeavesNoTrace) {
    const testsupport::CommandResult result = testsupport::runCommand(
        {KELVANE_BINARY, "--headless", "--frames", "5", "--data", data.string(), "--keys", "1", "--source", "test"},
        "", 60s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Preset 1 recalled (the example"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(data));
}

} // namespace
