// Streams to other programs on the same computer, without a kernel module: raw frames in shared
// memory read by shmsrc, and a PipeWire camera read by pipewiresrc through a PipeWire daemon
// (with WirePlumber and a D-Bus session bus of its own) that the test starts in a private
// runtime folder, and stops and starts again.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamReceiver.h"
#include "StreamRun.h"
#include "WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Rgb;
namespace fs = std::filesystem;

constexpr int camWidth = 512;
constexpr int camHeight = 384;
constexpr auto patience = 60s; // sanitizers and a loaded machine slow all of it

// A folder of its own under /tmp, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        char name[] = "/tmp/kelvane-local-stream-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

  private:
    std::string path_;
};

// A Unix socket at `path`: listening while the object lives, or (closed at once) left behind
// as a run that crashed leaves one.
class UnixSocket {
  public:
    UnixSocket(const std::string& path, bool keepListening) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0;
        if (!keepListening) closeIt();
    }
    ~UnixSocket() { closeIt(); }
    bool ok() const { return bound_; }

  private:
    void closeIt() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    bool bound_ = false;
};

std::string sharedMemorySource(const std::string& socket) {
    return "shmsrc socket-path=\"" + socket + "\" is-live=true ! video/x-raw,format=RGB,width=" +
           std::to_string(camWidth) + ",height=" + std::to_string(camHeight) + ",framerate=60/1";
}

using LocalStreamTest = StreamRunTest;

// In a window, looping a still picture of four flat quadrants: a reader gets it exactly (raw
// frames, nothing encoded), goes, and the next reader gets it again. The socket an earlier run
// left at the path is taken over; the run's own is gone when it ends.
TEST_F(LocalStreamTest, SharedMemoryReadersGetThePictureExactlyAndComeBack) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const Rgb quadrants[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};
    std::string still;
    for (int y = 0; y < camHeight; ++y) {
        for (int x = 0; x < camWidth; ++x) {
            const Rgb c = quadrants[(x >= camWidth / 2 ? 1 : 0) + (y >= camHeight / 2 ? 2 : 0)];
            still += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        }
    }
    testsupport::writeFile(folder / "still.rgb", still);
    const std::string socket = folder / "picture";
    ASSERT_TRUE(UnixSocket(socket, false).ok());
    ASSERT_TRUE(fs::exists(socket));

    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string url = "shm:" + socket;
    start({"--source", folder / "still.rgb", "--stream", url}, display.name());
    ASSERT_TRUE(logShows("[notice] stream " + url + ": waiting for a receiver"))
        << log() << (app->running() ? "(kelvane still runs)" : "(kelvane ended)");
    {
        Receiver reader(sharedMemorySource(socket), "");
        ASSERT_TRUE(receives(reader, 30)) << log();
        EXPECT_EQ(reader.lastSize(), "512 x 384");
        const int middles[4][2] = {{128, 96}, {384, 96}, {128, 288}, {384, 288}};
        for (int q = 0; q < 4; ++q) EXPECT_EQ(reader.lastAt(middles[q][0], middles[q][1]), quadrants[q]) << q;
        EXPECT_EQ(lines("[notice] stream " + url + ": receiver connected, sending"), 1) << log();
    }
    ASSERT_TRUE(logShows("stream " + url + ": receiver gone; waiting for a receiver")) << log();
    Receiver next(sharedMemorySource(socket), "");
    EXPECT_TRUE(receives(next, 30)) << log();
    EXPECT_TRUE(logShows("stream " + url + ": receiver connected, sending", 2)) << log();

    testsupport::Xdo xdo(display.name());
    // While a stream runs the first Escape only asks; the second ends the run.
    ASSERT_TRUE(xdo.key(xdo.findWindow("Kelvane"), "Escape Escape"));
    EXPECT_EQ(app->wait(patience), std::optional<int>(0)) << log();
    EXPECT_EQ(lines("stream " + url + ": ended, "), 1) << log();
    EXPECT_EQ(lines("stream " + url + ": waiting for a receiver"), 1) << log();
    EXPECT_FALSE(fs::exists(socket));
}

// A path that cannot take the socket gets one line; whatever is there stays as it was, and the
// run goes on.
TEST_F(LocalStreamTest, SharedMemoryPathsThatCannotTakeTheSocket) {
    struct Case {
        const char* name;
        const char* why;
        std::function<std::shared_ptr<void>(const std::string& path)> prepare;
    };
    const Case cases[] = {
        {"picture", "something other than a socket is there already; it is left as it is",
         [](const std::string& path) {
             testsupport::writeFile(path, "a performer's file");
             return std::shared_ptr<void>();
         }},
        {"missing/picture", "its folder is missing", [](const std::string&) { return std::shared_ptr<void>(); }},
        {"served", "another program serves a socket there already",
         [](const std::string& path) { return std::static_pointer_cast<void>(std::make_shared<UnixSocket>(path, true)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(folder.ok());
        const std::string path = folder / c.name;
        const std::shared_ptr<void> held = c.prepare(path);
        const std::string before = testsupport::readFile(path);
        start({"--headless", "--source", "test", "--frames", "30", "--stream", "shm:" + path});
        EXPECT_EQ(app->wait(patience), std::optional<int>(0)) << log();
        EXPECT_EQ(lines("[warning] stream shm:" + path + ": " + path + ": " + c.why + "; the run goes on without it"), 1)
            << log();
        EXPECT_EQ(lines("stream shm:" + path), 1) << log();
        EXPECT_EQ(testsupport::readFile(path), before);
        app.reset();
    }
}

// dbus-daemon, pipewire and wireplumber in a private runtime folder, for one test.
class PipeWireSession {
  public:
    explicit PipeWireSession(const std::string& folder)
        : environment_{"XDG_RUNTIME_DIR=" + folder, "PIPEWIRE_RUNTIME_DIR=" + folder,
                       "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/bus",
                       "XDG_CONFIG_HOME=" + folder + "/config"},
          folder_(folder), socket_(folder + "/pipewire-0") {
        bus_ = std::make_unique<testsupport::Process>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=" + folder + "/bus"},
            "", environment_);
    }
    // Starts the daemon and the session manager; true once clients can connect.
    // Each start keeps its state apart: WirePlumber would restore a receiver's link to a node
    // number of the daemon before, which the new daemon may have given to another node.
    bool start() {
        std::vector<std::string> environment = environment_;
        environment.push_back("XDG_STATE_HOME=" + folder_ + "/state-" + std::to_string(++starts_));
        daemon_ = std::make_unique<testsupport::Process>(std::vector<std::string>{"pipewire"}, "", environment);
        const bool up = testsupport::waitUntil([&] { return fs::exists(socket_); }, patience);
        manager_ = std::make_unique<testsupport::Process>(std::vector<std::string>{"wireplumber"}, "", environment);
        // The session manager links receivers to the camera once its policy runs; its "default"
        // metadata shows it has started (on a loaded machine that takes seconds).
        const auto managing = [&] {
            testsupport::Process list({"pw-cli", "ls", "Metadata"}, "", environment);
            const std::optional<int> status = list.wait(10s);
            return status == 0 && list.out().find("metadata.name = \"default\"") != std::string::npos;
        };
        return up && testsupport::waitUntil(managing, patience) && daemon_->running() && manager_->running();
    }
    void stop() {
        if (manager_) manager_->stop(SIGTERM);
        if (daemon_) daemon_->stop(SIGTERM);
        manager_.reset();
        daemon_.reset();
    }
    ~PipeWireSession() { stop(); }
    const std::vector<std::string>& environment() const { return environment_; }
    std::string log() const {
        return (daemon_ ? daemon_->err() : std::string()) + (manager_ ? manager_->err() : std::string());
    }

  private:
    std::vector<std::string> environment_;
    std::string folder_;
    std::string socket_;
    int starts_ = 0;
    std::unique_ptr<testsupport::Process> bus_;
    std::unique_ptr<testsupport::Process> daemon_;
    std::unique_ptr<testsupport::Process> manager_;
};

// The camera waits for a daemon that is not there yet, is offered once it is, reaches a
// receiver, a receiver after it, and one after the daemon was stopped and started again: one
// line for each change of the daemon.
TEST_F(LocalStreamTest, PipeWireCameraReachesReceiversAndOutlivesItsDaemon) {
    for (const char* program : {"/usr/bin/pipewire", "/usr/bin/wireplumber", "/usr/bin/pw-cli", "/usr/bin/dbus-daemon"}) {
        if (access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed (scripts/setup.sh --dev installs it)";
    }
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string runtime = folder / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    PipeWireSession session(runtime);
    // The receivers below run in this process.
    setenv("PIPEWIRE_RUNTIME_DIR", runtime.c_str(), 1);

    start({"--headless", "--source", "test", "--frames", "100000", "--stream", "pipewire"}, "", session.environment());
    ASSERT_TRUE(logShows("[warning] stream pipewire: PipeWire is not running (")) << log();
    ASSERT_TRUE(session.start()) << session.log();
    ASSERT_TRUE(logShows("[notice] stream pipewire: offered as the PipeWire camera \"Kelvane\"")) << log();
    const std::string source = "pipewiresrc target-object=Kelvane";
    {
        Receiver first(source, "");
        ASSERT_TRUE(receives(first, 30)) << log() << session.log();
        EXPECT_EQ(first.lastSize(), "512 x 384");
    }
    {
        Receiver second(source, "");
        EXPECT_TRUE(receives(second, 30)) << log() << session.log();
    }

    session.stop();
    ASSERT_TRUE(logShows("[warning] stream pipewire: PipeWire is gone (")) << log();
    ASSERT_TRUE(session.start()) << session.log();
    ASSERT_TRUE(logShows("[notice] stream pipewire: PipeWire is back, offered as the PipeWire camera")) << log();
    {
        Receiver third(source, "");
        EXPECT_TRUE(receives(third, 30)) << log() << session.log();
        EXPECT_EQ(third.lastSize(), "512 x 384");
    }
    EXPECT_EQ(app->stop(SIGINT), std::optional<int>(0)) << log();
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    EXPECT_EQ(lines("stream pipewire: "), 5) << log();
    EXPECT_EQ(lines("stream pipewire: ended, "), 1) << log();
}

} // namespace
