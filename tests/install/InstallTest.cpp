// Kelvane as it is installed: `cmake --install` into a temporary prefix, the installed files
// checked by the desktop's own validators, the manual page and bash completion against
// --help, the installed program run headless with the user's data folder; --version; the
// Debian package built from this build, its contents, lintian and, as root on a machine
// where Kelvane is not installed, installed with apt, run by its menu command and removed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InstructionSetCap.h"
#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::runCommand;

const std::string appId = KELVANE_APP_ID;

// A folder of its own under /tmp, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        char name[] = "/tmp/kelvane-install-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A command run to its end with extra environment entries; status -1 when it did not end.
CommandResult runWith(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      std::chrono::seconds timeout = 60s) {
    testsupport::Process process(argv, "", environment);
    CommandResult result;
    const std::optional<int> status = process.wait(timeout);
    result.status = status ? *status : -1;
    result.out = process.out();
    result.err = process.err();
    return result;
}

// The option name at `at` in `text` ("--name", letters, digits and dashes), or empty.
std::string optionAt(const std::string& text, size_t at) {
    if (text.compare(at, 2, "--") != 0) return {};
    const size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
    return text.substr(at, (end == std::string::npos ? text.size() : end) - at);
}

// The options --help lists, as "--name": each at the start of an indented line.
std::set<std::string> helpOptions(const std::string& program) {
    const CommandResult help = runCommand({program, "--help"}, "");
    std::set<std::string> options;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 4, "  --") == 0) options.insert(optionAt(line, 2));
    }
    return options;
}

// The program's --version, first line and the named line's value.
std::string versionLine(const std::string& version, const std::string& name) {
    std::istringstream lines(version);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    }
    return {};
}

// One installation into a temporary prefix for every test below.
class Installed : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix = new TempFolder();
        install = new CommandResult(
            runCommand({CMAKE_COMMAND, "--install", KELVANE_BUILD_DIR, "--prefix", prefix->path()}, "", 120s));
    }
    static void TearDownTestSuite() {
        delete install;
        delete prefix;
    }
    void SetUp() override { ASSERT_EQ(install->status, 0) << install->out << install->err; }

    static std::string at(const std::string& relative) { return *prefix / relative; }
    static std::string program() { return at("bin/kelvane"); }

    static TempFolder* prefix;
    static CommandResult* install;
};
TempFolder* Installed::prefix = nullptr;
CommandResult* Installed::install = nullptr;

TEST_F(Installed, PutsEveryFileInPlace) {
    const std::vector<std::string> files = {
        "bin/kelvane",
        "share/applications/" + appId + ".desktop",
        "share/metainfo/" + appId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/kelvane.svg",
        "share/icons/hicolor/16x16/apps/kelvane.png",
        "share/icons/hicolor/48x48/apps/kelvane.png",
        "share/icons/hicolor/256x256/apps/kelvane.png",
        "share/icons/hicolor/512x512/apps/kelvane.png",
        "share/man/man1/kelvane.1.gz",
        "share/bash-completion/completions/kelvane",
        "share/kelvane/examples/2-halos.xml",
        "share/doc/kelvane/copyright",
    };
    for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
    EXPECT_NE(fs::status(program()).permissions() & fs::perms::others_exec, fs::perms::none);
    // Each PNG is the size its folder names.
    for (int size : {16, 48, 256, 512}) {
        const std::string png = testsupport::readFile(at("share/icons/hicolor/" + std::to_string(size) + "x" +
                                                          std::to_string(size) + "/apps/kelvane.png"));
        ASSERT_GE(png.size(), 24u);
        const auto be32 = [&](size_t i) {
            return (static_cast<unsigned char>(png[i]) << 24) | (static_cast<unsigned char>(png[i + 1]) << 16) |
                   (static_cast<unsigned char>(png[i + 2]) << 8) | static_cast<unsigned char>(png[i + 3]);
        };
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ(be32(16), static_cast<unsigned>(size));
        EXPECT_EQ(be32(20), static_cast<unsigned>(size));
    }
}

TEST_F(Installed, DesktopEntryAndMetainfoPassTheirValidators) {
    const std::string entry = at("share/applications/" + appId + ".desktop");
    const CommandResult desktop = runCommand({"desktop-file-validate", entry}, "");
    EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out + desktop.err, "");
    const std::string text = testsupport::readFile(entry);
    EXPECT_NE(text.find("\nCategories=AudioVideo;Video;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=kelvane\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=kelvane\n"), std::string::npos) << text;

    const std::string metainfo = at("share/metainfo/" + appId + ".metainfo.xml");
    const CommandResult appstream = runCommand({"appstreamcli", "validate", "--no-net", metainfo}, "", 60s);
    EXPECT_EQ(appstream.status, 0) << appstream.out << appstream.err;
    const std::string info = testsupport::readFile(metainfo);
    EXPECT_NE(info.find("<release version=\"" KELVANE_VERSION "\""), std::string::npos) << info;
    EXPECT_NE(info.find("docs/first-five-minutes/2-halos.jpg</image>"), std::string::npos) << info;
    EXPECT_TRUE(fs::is_regular_file(KELVANE_SOURCE_DIR "/docs/first-five-minutes/2-halos.jpg"));
}

// Every option --help lists is in the manual page, and the page describes none that is not.
TEST_F(Installed, ManualPageListsEveryHelpOption) {
    const std::set<std::string> options = helpOptions(program());
    ASSERT_GE(options.size(), 25u);
    const CommandResult page = runCommand({"gzip", "-dc", at("share/man/man1/kelvane.1.gz")}, "");
    ASSERT_EQ(page.status, 0) << page.err;
    std::set<std::string> described;
    std::istringstream lines(page.out);
    for (std::string line, previous; std::getline(lines, line); previous = line) {
        // An option's item: ".B", ".BI" or ".BR" with the name, on the line after ".TP".
        const size_t space = line.find(' ');
        if (previous != ".TP" || space == std::string::npos || line.compare(0, 2, ".B") != 0) continue;
        std::string plain; // roff's "\-" is a dash
        for (size_t i = space + 1; i < line.size(); ++i) {
            if (line.compare(i, 2, "\\-") == 0) ++i;
            plain += line[i];
        }
        if (const std::string option = optionAt(plain, 0); !option.empty()) described.insert(option);
    }
    for (const std::string& option : options) EXPECT_TRUE(described.count(option)) << option << " is not in kelvane.1";
    for (const std::string& option : described) EXPECT_TRUE(options.count(option)) << option << " is not in --help";
    EXPECT_NE(page.out.find(".TH KELVANE 1 \"" KELVANE_RELEASE_DATE "\" \"Kelvane " KELVANE_VERSION "\""),
              std::string::npos);
    // man itself reads it without a complaint.
    const CommandResult shown = runWith({"man", "--warnings", "-l", at("share/man/man1/kelvane.1.gz")},
                                        {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("shm:PATH"), std::string::npos);
}

// bash completes every option --help lists, and the values of those that take a few words.
TEST_F(Installed, BashCompletesTheOptionsAndTheirWords) {
    struct Case {
        std::vector<std::string> words; // the command line, the last word being completed
        std::vector<std::string> expected;
    };
    std::vector<std::string> everyOption;
    for (const std::string& option : helpOptions(program())) everyOption.push_back(option);
    const Case cases[] = {
        {{"kelvane", "--"}, everyOption},
        {{"kelvane", "--st"}, {"--stats", "--stream"}},
        {{"kelvane", "--stream", "p"}, {"pipewire"}},
        {{"kelvane", "--stream", "sh"}, {"shm:"}},
        {{"kelvane", "--aspect", ""}, {"fill", "fit", "stretch"}},
        {{"kelvane", "--source-aspect", "c"}, {"crop"}},
        {{"kelvane", "--frames", ""}, {}},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& word : c.words) words += " '" + word + "'";
        const std::string script = "source '" + at("share/bash-completion/completions/kelvane") +
                                   "'; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(c.words.size() - 1) +
                                   "; _kelvane; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const CommandResult result = runCommand({"bash", "--norc", "-c", script}, "");
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> offered;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) offered.push_back(line);
        }
        std::sort(offered.begin(), offered.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected) << words;
    }
}

// The installed program keeps the performer's presets and settings in the XDG data folder,
// never beside itself; with presets of its own there it recalls those, not the examples.
TEST_F(Installed, ProgramKeepsItsDataInTheUsersFolder) {
    TempFolder home;
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string folder;
    };
    const Case cases[] = {
        {"default", {"HOME=" + home.path(), "XDG_DATA_HOME="}, home / ".local/share/kelvane"},
        {"XDG_DATA_HOME", {"HOME=" + home.path(), "XDG_DATA_HOME=" + (home / "xdg")}, home / "xdg/kelvane"},
        {"relative XDG_DATA_HOME is ignored", {"HOME=" + home.path(), "XDG_DATA_HOME=xdg"},
         home / ".local/share/kelvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(c.folder, ignored);
        const CommandResult version = runWith({program(), "--version"}, c.environment);
        ASSERT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(versionLine(version.out, "data folder"), c.folder);
        EXPECT_FALSE(fs::exists(c.folder)) << "--version makes nothing";

        // The first run finds none of the performer's presets: key 2 is the example.
        const std::vector<std::string> run{program(), "--headless", "--source", "test", "--frames", "5", "--keys", "2"};
        const CommandResult first = runWith(run, c.environment);
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        EXPECT_EQ(testsupport::linesWith(first.out + first.err, "Preset 2 recalled (the example \"halos\")"), 1)
            << first.out << first.err;

        // A preset of the performer's own in that folder is the one recalled.
        fs::create_directories(c.folder + "/presets");
        testsupport::writeFile(c.folder + "/presets/2.xml",
                               "<preset><control address=\"/kelvane/input-mode\" value=\"4\"/><chain/></preset>\n");
        const CommandResult second = runWith(run, c.environment);
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        EXPECT_EQ(testsupport::linesWith(second.out + second.err, "Preset 2 recalled"), 1) << second.out << second.err;
        EXPECT_EQ(testsupport::linesWith(second.out + second.err, "example"), 0) << second.out << second.err;
    }
    EXPECT_FALSE(fs::exists(at("bin/data")));
    // --data still chooses another folder.
    const CommandResult chosen =
        runWith({program(), "--data", home / "elsewhere", "--version"}, {"HOME=" + home.path()});
    EXPECT_EQ(versionLine(chosen.out, "data folder"), home / "elsewhere");
}

// From the build tree the program keeps data/ beside itself, as it always did. --version names
// the version from CMake and the instruction set the kernels run on, KELVANE_SIMD's cap
// included, and the libraries.
TEST(BuildTreeProgram, VersionNamesTheKernelsTheDataFolderAndTheLibraries) {
    const CommandResult version = runCommand({KELVANE_BINARY, "--version"}, "");
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("kelvane " KELVANE_VERSION, 0), 0u) << version.out;
    EXPECT_EQ(versionLine(version.out, "data folder"), fs::path(KELVANE_BINARY).parent_path().string() + "/data");
    for (const char* library : {"  GStreamer 1.", "  GLFW 3.", "  Dear ImGui 1.", "  pugixml 1.", "  liblo 0.",
                                "  RtMidi ", "  oneTBB 20", "  Highway 1."}) {
        EXPECT_NE(version.out.find(library), std::string::npos) << library << " in " << version.out;
    }
    for (const std::string& cap : instructionSetCapNames()) {
        SCOPED_TRACE(cap);
        std::string error;
        ASSERT_TRUE(capInstructionSets(cap.c_str(), &error)) << error;
        const std::string expected = currentInstructionSet();
        capInstructionSets(nullptr, &error);
        const CommandResult capped = runWith({KELVANE_BINARY, "--version"}, {"KELVANE_SIMD=" + cap});
        ASSERT_EQ(capped.status, 0) << capped.err;
        EXPECT_EQ(versionLine(capped.out, "frame kernels"), expected);
    }
}

// The Debian package of this build, as scripts/package.sh makes it.
TEST(DebianPackage, BuildsHoldsTheFilesAndInstallsAndRemovesCleanly) {
    TempFolder out;
    const CommandResult packed = runCommand(
        {CPACK_COMMAND, "-G", "DEB", "--config", KELVANE_BUILD_DIR "/CPackConfig.cmake", "-B", out.path()}, "", 300s);
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    std::string architecture = runCommand({"dpkg", "--print-architecture"}, "").out;
    architecture.erase(architecture.find_last_not_of('\n') + 1);
    const std::string debPath = out / ("kelvane_" KELVANE_VERSION "-1_" + architecture + ".deb");
    ASSERT_TRUE(fs::is_regular_file(debPath)) << packed.out;

    const CommandResult contents = runCommand({"dpkg-deb", "-c", debPath}, "");
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const std::string& file :
         {std::string("./usr/bin/kelvane"), "./usr/share/applications/" + appId + ".desktop",
          "./usr/share/metainfo/" + appId + ".metainfo.xml", std::string("./usr/share/icons/hicolor/scalable/apps/kelvane.svg"),
          std::string("./usr/share/icons/hicolor/128x128/apps/kelvane.png"), std::string("./usr/share/man/man1/kelvane.1.gz"),
          std::string("./usr/share/bash-completion/completions/kelvane"), std::string("./usr/share/doc/kelvane/copyright"),
          std::string("./usr/share/doc/kelvane/changelog.Debian.gz"), std::string("./usr/share/kelvane/examples/1-trails.xml")}) {
        EXPECT_NE(contents.out.find(" " + file + "\n"), std::string::npos) << file << " in\n" << contents.out;
    }
    const CommandResult depends = runCommand({"dpkg-deb", "-f", debPath, "Depends"}, "");
    for (const char* package : {"libgstreamer1.0-0", "libglfw3", "libtbb12", "gstreamer1.0-plugins-good",
                                "gstreamer1.0-plugins-bad", "gstreamer1.0-plugins-ugly", "gstreamer1.0-libav"}) {
        EXPECT_NE(depends.out.find(package), std::string::npos) << package << " in " << depends.out;
    }
    EXPECT_EQ(runCommand({"dpkg-deb", "-f", debPath, "Recommends"}, "").out, "gstreamer1.0-pipewire\n");

    // lintian: no error (warnings are read by a person; see the README).
    const CommandResult lint = runCommand({"lintian", "--tag-display-limit", "0", debPath}, "", 300s);
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_EQ(testsupport::linesWith(lint.out, "E: "), 0) << lint.out;

    // Installing it changes the machine: only as root, and only where no Kelvane is installed.
    if (geteuid() != 0) GTEST_SKIP() << "not root: the package was built and checked, not installed";
    if (runCommand({"dpkg-query", "-W", "kelvane"}, "").status == 0 || fs::exists("/usr/bin/kelvane")) {
        GTEST_SKIP() << "a Kelvane is installed on this machine already: the package was built and checked, "
                        "not installed over it";
    }
    const std::vector<std::string> apt{"apt-get", "-o", "DPkg::Lock::Timeout=300", "-y", "--no-install-recommends"};
    std::vector<std::string> installCommand = apt;
    installCommand.insert(installCommand.end(), {"install", debPath});
    const CommandResult installed = runWith(installCommand, {"DEBIAN_FRONTEND=noninteractive"}, 600s);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    // The menu's command, as the desktop entry gives it.
    const std::string entry = testsupport::readFile("/usr/share/applications/" + appId + ".desktop");
    const size_t execAt = entry.find("\nExec=");
    ASSERT_NE(execAt, std::string::npos) << entry;
    const std::string exec = entry.substr(execAt + 6, entry.find('\n', execAt + 6) - execAt - 6);
    TempFolder home;
    const CommandResult version =
        runWith({"sh", "-c", exec + " --version"}, {"HOME=" + home.path(), "XDG_DATA_HOME="});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("kelvane " KELVANE_VERSION, 0), 0u) << version.out;
    EXPECT_EQ(versionLine(version.out, "data folder"), home / ".local/share/kelvane") << version.out;

    std::vector<std::string> removeCommand = apt;
    removeCommand.insert(removeCommand.end(), {"purge", "kelvane"});
    const CommandResult removed = runWith(removeCommand, {"DEBIAN_FRONTEND=noninteractive"}, 600s);
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_NE(runCommand({"dpkg-query", "-W", "kelvane"}, "").status, 0);
    for (const char* gone : {"/usr/bin/kelvane", "/usr/share/kelvane", "/usr/share/doc/kelvane", "/usr/share/man/man1/kelvane.1.gz"}) {
        EXPECT_FALSE(fs::exists(gone)) << gone;
    }
}

} // namespace
