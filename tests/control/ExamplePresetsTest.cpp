// The example presets shipped with the program: each is a sound preset that makes a picture of
// its own, and a data folder without presets of the performer's own offers them as presets 1
// to 7 (keys 1 to 7 give exactly what --preset with the example's file gives, the sixth's
// LFO and the seventh's route included); a preset of the performer's own takes only its own slot.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ExamplePresets.h"
#include "Presets.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t frameBytes = size_t(512) * 384 * 3;
constexpr int frames = 6;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The files the examples are made from, in slot order.
std::vector<fs::path> exampleFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(KELVANE_EXAMPLES)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ExamplePresets, FiveSoundOnesEachFromItsFileInOrder) {
    const std::vector<fs::path> files = exampleFiles();
    ASSERT_GE(control::examplePresetCount, 6u);
    ASSERT_EQ(files.size(), control::examplePresetCount);
    for (size_t i = 0; i < control::examplePresetCount; ++i) {
        SCOPED_TRACE(files[i].filename());
        const control::ExamplePreset& example = control::examplePresets[i];
        EXPECT_EQ(files[i].filename().string(), std::to_string(i + 1) + "-" + example.name + ".xml");
        EXPECT_EQ(readText(files[i]), example.xml);
        control::Preset preset;
        std::string problem;
        EXPECT_TRUE(control::presetFromXml(example.xml, &preset, &problem)) << problem;
        EXPECT_EQ(preset.field.size(), 5u) << "every field slider set, whatever was before";
    }
}

class ExampleRun : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-examples-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Frames with moving edges: a bright square that walks across a gradient.
        std::string bytes;
        for (int f = 0; f < frames; ++f) {
            for (int y = 0; y < 384; ++y) {
                for (int x = 0; x < 512; ++x) {
                    const bool square = x >= 100 + f * 20 && x < 180 + f * 20 && y >= 100 + f * 10 && y < 180 + f * 10;
                    bytes += char(square ? 250 : x / 2);
                    bytes += char(square ? 40 : y / 2);
                    bytes += char(square ? 90 : (x + y) / 4);
                }
            }
        }
        std::ofstream(dir_ / "in.rgb", std::ios::binary) << bytes;
        fs::create_directories(dir_ / "data");
    }
    void TearDown() override { fs::remove_all(dir_); }

    testsupport::CommandResult run(std::vector<std::string> args, const std::string& record) {
        std::vector<std::string> argv{KELVANE_BINARY, "--headless", "--source", (dir_ / "in.rgb").string(),
                                      "--data", (dir_ / "data").string(), "--record", (dir_ / record).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runCommand(argv, "", 60s);
    }

    fs::path dir_;
};

TEST_F(ExampleRun, KeysOneToSixRecallTheExamplesWhileTheDataFolderHasNoPresets) {
    const std::vector<fs::path> files = exampleFiles();
    std::vector<std::string> pictures;
    for (size_t i = 0; i < control::examplePresetCount; ++i) {
        const std::string slot = std::to_string(i + 1);
        SCOPED_TRACE(slot);
        const testsupport::CommandResult byKey = run({"--keys", slot}, "key" + slot + ".rgb");
        ASSERT_EQ(byKey.status, 0) << byKey.err;
        EXPECT_NE(byKey.out.find("Preset " + slot + " recalled (the example \"" + control::examplePresets[i].name + "\")"),
                  std::string::npos)
            << byKey.out;
        const testsupport::CommandResult byFile = run({"--preset", files[i].string()}, "file" + slot + ".rgb");
        ASSERT_EQ(byFile.status, 0) << byFile.err;
        const std::string recorded = readText(dir_ / ("key" + slot + ".rgb"));
        ASSERT_EQ(recorded.size(), frames * frameBytes);
        EXPECT_TRUE(recorded == readText(dir_ / ("file" + slot + ".rgb")));
        pictures.push_back(recorded.substr((frames - 1) * frameBytes));
    }
    // Different pictures, none of them flat.
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_NE(pictures[i].find_first_not_of(pictures[i][0]), std::string::npos) << "example " << i + 1 << " is flat";
        for (size_t j = 0; j < i; ++j) EXPECT_NE(pictures[i], pictures[j]) << i + 1 << " and " << j + 1;
    }
    EXPECT_FALSE(fs::exists(dir_ / "data" / "presets")) << "recalling an example writes nothing";
}

// A preset of the performer's own hides only its own slot's example: with 2.xml and a damaged
// 3.xml in the folder, key 1 still gives example 1, key 2 the performer's preset, and key 3
// says the file is damaged instead of falling back to the example.
TEST_F(ExampleRun, APresetOfTheirOwnHidesOnlyTheExampleOfItsSlot) {
    const std::vector<fs::path> files = exampleFiles();
    fs::create_directories(dir_ / "data" / "presets");
    fs::copy_file(files[4], dir_ / "data" / "presets" / "2.xml");
    std::ofstream(dir_ / "data" / "presets" / "3.xml") << "<preset><chain>";
    const testsupport::CommandResult one = run({"--keys", "1"}, "one.rgb");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("Preset 1 recalled (the example \"trails\")"), std::string::npos) << one.out;
    const testsupport::CommandResult example = run({"--preset", files[0].string()}, "example1.rgb");
    ASSERT_EQ(example.status, 0) << example.err;
    EXPECT_TRUE(readText(dir_ / "one.rgb") == readText(dir_ / "example1.rgb"));

    const testsupport::CommandResult two = run({"--keys", "2"}, "two.rgb");
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("Preset 2 recalled"), std::string::npos) << two.out;
    EXPECT_EQ(two.out.find("the example"), std::string::npos) << two.out;
    const testsupport::CommandResult own = run({"--preset", files[4].string()}, "own2.rgb");
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_TRUE(readText(dir_ / "two.rgb") == readText(dir_ / "own2.rgb"));

    const testsupport::CommandResult three = run({"--keys", "3"}, "three.rgb");
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_NE((three.out + three.err).find("Preset 3 not recalled"), std::string::npos) << three.out << three.err;
    EXPECT_EQ((three.out + three.err).find("the example"), std::string::npos);
}

} // namespace
