// Replacing a file whole and holding a lock file, on real files, pipes and processes: whatever
// lies beside the target (a pipe, a folder, a link, a leftover) is never opened or waited on,
// two writers never splice their files, a failed write keeps the old one, and a lock file is
// held by one process at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "ofFileLock.h"
#include "ofFileReplace.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileReplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        target = (folder / "7.xml").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Runs `work` in a child that must end within the deadline; a child stuck on a path is
    // ended by its pid and counts as a failure. The child's exit status, or -1 when stuck.
    static int inChild(const std::function<int()>& work, std::chrono::seconds deadline = 20s) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) _exit(work());
        int status = 0;
        const bool ended = testsupport::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
                                                  deadline);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    fs::path folder;
    std::string target;
};

// What a crash, another program or a hostile user may have left at the old fixed name.
struct Leftover {
    const char* what;
    std::function<void(const std::string& at)> make;
};

TEST_F(FileReplaceTest, NothingBesideTheTargetIsOpenedOrWaitedOn) {
    const Leftover leftovers[] = {
        {"a pipe with no reader", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& at) { fs::create_directory(at); }},
        {"a link to a file elsewhere",
         [this](const std::string& at) {
             testsupport::writeFile((folder / "elsewhere").string(), "untouched");
             fs::create_symlink(folder / "elsewhere", at);
         }},
        {"a half-written file", [](const std::string& at) { testsupport::writeFile(at, "<preset><cha"); }},
    };
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        testsupport::writeFile(target, "old");
        leftover.make(target + ".tmp");
        const std::vector<std::string> before = names();

        const int status = inChild([&] {
            std::string problem;
            return ofReplaceFile(target, "new", &problem) ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "-1: the write waited on what lies at " << target << ".tmp";
        EXPECT_EQ(testsupport::readFile(target), "new");
        EXPECT_EQ(names(), before) << "a temporary file left behind, or the leftover moved";
        if (fs::exists(folder / "elsewhere")) {
            EXPECT_EQ(testsupport::readFile((folder / "elsewhere").string()), "untouched");
        }
    }
}

TEST_F(FileReplaceTest, TwoWritersAtOnceNeverSpliceOrEmptyTheFile) {
    // Each writer's version is one letter repeated; a reader must only ever see one whole.
    constexpr size_t size = 256 * 1024;
    constexpr int versions = 200;
    testsupport::writeFile(target, std::string(size, 'a'));
    std::vector<pid_t> writers;
    std::fflush(nullptr);
    for (char letter : {'b', 'c'}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string bytes(size, letter);
            std::string problem;
            for (int i = 0; i < versions; ++i)
                if (!ofReplaceFile(target, bytes, &problem)) _exit(1);
            _exit(0);
        }
        writers.push_back(child);
    }
    int broken = 0, reads = 0;
    std::string seen;
    const auto allEnded = [&] {
        for (pid_t& writer : writers) {
            int status = 0;
            if (writer > 0 && waitpid(writer, &status, WNOHANG) == writer) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
                writer = 0;
            }
        }
        return std::all_of(writers.begin(), writers.end(), [](pid_t w) { return w == 0; });
    };
    while (!allEnded()) {
        const std::string text = testsupport::readFile(target);
        ++reads;
        const bool whole = text.size() == size && text.find_first_not_of(text[0]) == std::string::npos;
        if (!whole && broken++ == 0) seen = std::to_string(text.size()) + " bytes";
    }
    EXPECT_EQ(broken, 0) << "of " << reads << " reads; the first broken one held " << seen;
    const std::string last = testsupport::readFile(target);
    EXPECT_TRUE(last == std::string(size, 'b') || last == std::string(size, 'c'));
    EXPECT_EQ(names(), std::vector<std::string>{"7.xml"});
}

TEST_F(FileReplaceTest, AWriteCutShortKeepsTheOldFileAndLeavesNoTemporary) {
    testsupport::writeFile(target, "old");
    chmod(target.c_str(), 0640);
    // The file size limit stands in for a full disk: the write fails half-way.
    const int status = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        std::string problem;
        if (ofReplaceFile(target, std::string(100000, 'x'), &problem)) return 1;
        return problem.find("File too large") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: the write succeeded, 2: its reason was not given";
    EXPECT_EQ(testsupport::readFile(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"7.xml"});

    // A whole write keeps the old file's mode; a new file gets the one asked for.
    std::string problem;
    ASSERT_TRUE(ofReplaceFile(target, "new", &problem)) << problem;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileReplaceTest, AReplacementKeptOrAbandoned) {
    testsupport::writeFile(target, "old");
    std::string problem;
    {
        ofFileReplacement file;
        ASSERT_TRUE(file.create(target, 0644, &problem)) << problem;
        EXPECT_NE(file.temporary().find("7.unfinished-"), std::string::npos) << file.temporary();
        EXPECT_EQ(file.temporary().substr(file.temporary().size() - 4), ".xml");
        ASSERT_TRUE(file.write("half"));
    } // abandoned: removed, the old file as it was
    EXPECT_EQ(names(), std::vector<std::string>{"7.xml"});
    EXPECT_EQ(testsupport::readFile(target), "old");

    std::string kept;
    {
        ofFileReplacement file;
        ASSERT_TRUE(file.create(target, 0644, &problem)) << problem;
        ASSERT_TRUE(file.write("part"));
        kept = file.keep();
    }
    EXPECT_EQ(testsupport::readFile(kept), "part");
    EXPECT_EQ(testsupport::readFile(target), "old");
}

TEST_F(FileReplaceTest, ALockFileIsHeldByOneProcessAtATime) {
    const std::string path = (folder / ".lock").string();
    pid_t holder = -1;
    std::string problem;
    auto first = std::make_unique<ofFileLock>();
    ASSERT_EQ(first->take(path, &holder, &problem), ofFileLockStatus::held) << problem;

    // Another process is refused at once and told whose it is.
    EXPECT_EQ(inChild([&] {
                  ofFileLock second;
                  pid_t other = 0;
                  std::string why;
                  if (second.take(path, &other, &why) != ofFileLockStatus::heldByAnother) return 1;
                  return other == getppid() ? 0 : 2;
              }),
              0);
    // Released when its holder goes, however it goes.
    first.reset();
    EXPECT_EQ(inChild([&] {
                  ofFileLock second;
                  pid_t other = 0;
                  std::string why;
                  return second.take(path, &other, &why) == ofFileLockStatus::held ? 0 : 1;
              }),
              0);
    // A pipe in its place is neither waited on nor taken.
    const std::string pipe = (folder / "pipe.lock").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(inChild([&] {
                  ofFileLock lock;
                  pid_t other = 0;
                  std::string why;
                  return lock.take(pipe, &other, &why) == ofFileLockStatus::unavailable ? 0 : 1;
              }),
              0);
}

} // namespace
