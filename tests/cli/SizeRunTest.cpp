// Every capture size --size takes, small and odd ones above all, with every source and every
// record form: the run records every frame, or it is refused with status 2 before anything
// starts, saying why (no file left behind).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int frames = 3;

struct Size {
    int width, height;
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// Sizes that crashed the test picture (and so every source made from it), an odd one; and
// for the record forms the sizes each encoder refuses or takes first.
const Size sourceSizes[] = {{1, 1}, {1, 100}, {2, 2}, {7, 3}};
const Size recordSizes[] = {{1, 1}, {7, 3}, {8, 4}, {17, 16}, {16, 16}};

class SizeRun : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-size-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    testsupport::CommandResult run(const Size& size, const std::string& source,
                                   const std::string& record, const std::string& display = "") {
        std::vector<std::string> argv{KELVANE_BINARY, "--source", source, "--size", size.text(),
                                      "--frames", std::to_string(frames), "--record", record};
        if (display.empty()) argv.push_back("--headless");
        return testsupport::runCommand(argv, display, 120s);
    }
    // The raw frames of a run, to be read back as a source.
    std::string rawFramesOf(const Size& size) {
        const std::string path = (dir / ("in-" + size.text() + ".rgb")).string();
        const auto made = run(size, "test", path);
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }
    static void expectRawFrames(const std::string& path, const Size& size) {
        EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(frames) * size.width * size.height * 3);
    }

    fs::path dir;
};

} // namespace

// Each source kind at each size, recorded raw, which takes any size.
TEST_F(SizeRun, EverySourceAtEverySize) {
    for (const Size& size : sourceSizes) {
        SCOPED_TRACE(size.text());
        const std::string raw = rawFramesOf(size);
        if (HasFailure()) return;
        expectRawFrames(raw, size);
        // The sources made from the test picture at the same size.
        const std::string sequence = (dir / (size.text() + "-%d.png")).string();
        const std::string matroska = (dir / (size.text() + ".mkv")).string();
        for (const std::string& made : {sequence, matroska}) {
            const auto result = run(size, "test", made);
            ASSERT_EQ(result.status, 0) << made << "\n" << result.err;
        }
        for (const std::string& source : {raw, sequence, matroska}) {
            SCOPED_TRACE(source);
            const std::string out = (dir / "out.rgb").string();
            fs::remove(out);
            const auto result = run(size, source, out);
            ASSERT_EQ(result.status, 0) << result.err;
            expectRawFrames(out, size);
        }
    }
}

// Each record form from the test picture at each size: the frames, or status 2 and the reason
// before anything is written.
TEST_F(SizeRun, EveryRecordFormAtEverySize) {
    struct Form {
        const char* name;
        bool anySize; // else 16 x 16 at least
        bool even;
    };
    const Form forms[] = {{"t.rgb", true, false}, {"f%d.png", true, false}, {"t.mkv", true, false},
                          {"t.webm", false, false}, {"t.avi", false, false}, {"t.mp4", false, true}};
    for (const Size& size : recordSizes) {
        for (const Form& form : forms) {
            SCOPED_TRACE(size.text() + " " + form.name);
            const fs::path folder = dir / (size.text() + "-" + std::string(form.name).substr(0, 1) +
                                           std::string(form.name).substr(2));
            fs::create_directories(folder);
            const std::string path = (folder / form.name).string();
            const auto result = run(size, "test", path);
            const bool takes = form.anySize || (size.width >= 16 && size.height >= 16 &&
                                                (!form.even || (size.width % 2 == 0 && size.height % 2 == 0)));
            if (!takes) {
                EXPECT_EQ(result.status, 2) << result.err;
                EXPECT_EQ(testsupport::linesWith(result.err, "takes pictures from 16x16"), 1) << result.err;
                EXPECT_TRUE(fs::is_empty(folder)) << "a refused run wrote a file";
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.err;
            if (std::string(form.name) == "f%d.png") {
                EXPECT_TRUE(fs::exists(folder / ("f" + std::to_string(frames - 1) + ".png")));
            } else if (std::string(form.name) == "t.rgb") {
                expectRawFrames(path, size);
            } else {
                const testsupport::MediaProbe probe = testsupport::probeMedia(path);
                EXPECT_EQ(probe.width, size.width);
                EXPECT_EQ(probe.height, size.height);
                EXPECT_EQ(probe.frames, frames);
            }
        }
    }
}

// In a window too (where the tiny test picture freed a bad pointer at the end).
TEST_F(SizeRun, TestPictureInAWindowAtTinySizes) {
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    for (const Size& size : {Size{1, 1}, Size{1, 100}, Size{2, 2}, Size{3, 1}, Size{7, 3}}) {
        SCOPED_TRACE(size.text());
        const std::string out = (dir / "window.rgb").string();
        fs::remove(out);
        const auto result = run(size, "test", out, display.name());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_GT(fs::file_size(out), 0u);
    }
}
