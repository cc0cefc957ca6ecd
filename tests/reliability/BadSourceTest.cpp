// Sources a new user may give that never give a picture, or give fewer than they should, run
// headless through the kelvane binary: each ends in bounded time with its status (2: could not
// start, 1: stopped delivering, 0: ended) and one line naming it, and a run that never
// started records nothing.
#include <arpa/inet.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "MediaProbe.h"

namespace {

using testsupport::linesWith;
using testsupport::readFile;
using testsupport::runPipeline;
using testsupport::writeFile;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds a folder of broken, mislabelled and oversized media, runs the program on each, and judges
// it by exit status, printed lines and the size of its raw recording. The table near the end
// supplies sources and expectations to one shared test body, and a separate test serves half a
// clip from a local HTTP thread. Recordings are measured by dividing file size by this constant,
// 512 x 384 pixels at 3 bytes or 589824, so it must match the size the program records at. A
// partial last frame is rounded away.
constexpr size_t frameBytes = 512 * 384 * 3;

// Computes the checksum PNG chunks carry, one bit at a time. It has to be right, or a decoder
// could reject the huge picture for a bad checksum before its size matters.
uint32_t crc32(const std::string& bytes) {
    uint32_t c = 0xffffffffu;
    for (const char ch : bytes) {
        // Without the cast, a byte such as 0x89 could be sign-extended and flip the upper 24 bits
        // as well.
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

// PNG stores its integers high byte first: 30000 is 0x7530 and becomes 00 00 75 30.
std::string bigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the checksum covers type and data together.
std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A small, well-formed PNG whose header declares 30000 x 30000 RGB pixels (2.7 GB decoded).
std::string hugePng() {
    // The explicit length 5 keeps the zero bytes; without it the string would end after the second
    // byte.
    const std::string header = bigEndian(30000) + bigEndian(30000) + std::string("\x08\x02\x00\x00\x00", 5);
    // A stored (uncompressed) zlib block holding one row's filter byte and a few samples.
    const std::string row(16, '\0');
    std::string zlib = "\x78\x01";
    zlib += '\x01';
    // A stored block gives its length low byte first, then the complement of that length: 16 is
    // written as 10 00 EF FF.
    zlib += char(row.size() & 0xff);
    zlib += char(row.size() >> 8);
    zlib += char(~row.size() & 0xff);
    zlib += char((~row.size() >> 8) & 0xff);
    zlib += row + std::string(4, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
           pngChunk("IEND", "");
}

struct BadSource {
    const char* name;
    std::string location; // "@name": a file in the fixture folder
    int status;
    // Empty when the run should not mention the source at all; the test then expects no line
    // naming it.
    const char* says;  // in the one line naming the source
    // An exact count when zero or more.
    int frames;        // recorded; -1: some, fewer than the intact source's
};

// Holds the media folder for both the table-driven test and the stalled-stream test. GoogleTest
// treats those as two suites, so setup and removal run for each and the folder path is assigned
// anew.
class BadSourceTest : public ::testing::TestWithParam<BadSource> {
  protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/kelvane-badsource-XXXXXX";
        folder = mkdtemp(pattern);
        const std::string f = folder + "/";
        // Thirty frames, the count the intact clip must record under its other name. A failed
        // assertion leaves setup at once, so later files are not made.
        ASSERT_TRUE(runPipeline("videotestsrc num-buffers=30 pattern=smpte ! video/x-raw,width=160,height=120,"
                                "framerate=30/1 ! vp8enc deadline=1 ! webmmux ! filesink location=" + f + "whole.webm"));
        writeFile(f + "empty.webm", "");
        writeFile(f + "text.webm", "This is not a video, just a note named like one.\n");
        writeFile(f + "cut100.webm", readFile(f + "whole.webm").substr(0, 100));
        // The colon makes this relative name look like a URI scheme, though a file of that name
        // exists.
        fs::copy_file(f + "whole.webm", f + "take:2.webm");
        ASSERT_TRUE(runPipeline("audiotestsrc num-buffers=40 ! audioconvert ! vorbisenc ! webmmux ! filesink location=" +
                                f + "audio.webm"));
        // One uncompressed picture of about 50 MB. Both sides are under 8192, so its row does not
        // expect the size message that huge.png gets.
        ASSERT_TRUE(runPipeline("videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=7680,height=4320,"
                                "framerate=30/1 ! matroskamux ! filesink location=" + f + "raw8k.mkv"));
        writeFile(f + "huge.png", hugePng());
        // Nothing ever writes to this pipe, so a plain blocking open for reading would wait
        // forever.
        ASSERT_EQ(mkfifo((f + "pipe.webm").c_str(), 0600), 0);

        // Six pictures; the third fails its checksum, the fifth declares 30000 x 30000.
        ASSERT_TRUE(runPipeline("videotestsrc num-buffers=6 pattern=smpte ! video/x-raw,width=64,height=48 ! pngenc "
                                "! multifilesink location=" + f + "seq%03d.png"));
        std::string damaged = readFile(f + "seq002.png");
        const size_t data = damaged.find("IDAT");
        ASSERT_NE(data, std::string::npos);
        // Skips the four letters of the chunk type and alters eight bytes of its data. Length and
        // stored checksum stay as they were, so the checksum no longer fits.
        for (size_t i = data + 4; i < data + 12; ++i) damaged[i] ^= 0x5a;
        // The copies are made before the damaged picture is written back, so each folder ends up
        // with one bad picture: seq002 here, seq004 in "large". In another order the second
        // sequence would hold both.
        fs::create_directory(f + "large");
        for (int i = 0; i < 6; ++i) {
            const std::string name = "seq00" + std::to_string(i) + ".png";
            fs::copy_file(f + name, f + "large/" + name);
        }
        writeFile(f + "seq002.png", damaged);
        writeFile(f + "large/seq004.png", hugePng());

        ASSERT_TRUE(runPipeline("videotestsrc num-buffers=60 ! video/x-raw,width=64,height=48,framerate=30/1 ! jpegenc "
                                "! avimux ! filesink location=" + f + "whole.avi"));
        const std::string avi = readFile(f + "whole.avi");
        std::string hurt = avi;
        // XOR with a nonzero value changes each of the 4000 bytes while the file keeps its length,
        // so this is damage without truncation.
        for (size_t i = avi.size() / 2; i < avi.size() / 2 + 4000; ++i) hurt[i] ^= 0x5a;
        writeFile(f + "damaged.avi", hurt);
        writeFile(f + "cut.avi", avi.substr(0, avi.size() / 2));
    }
    // Also removes the recordings, which are written to the same folder.
    static void TearDownTestSuite() { fs::remove_all(folder); }

    // Turns "@cut.avi" into a path inside the folder; device paths, URLs and "take:2.webm" pass
    // through unchanged.
    static std::string locate(const std::string& location) {
        return location[0] == '@' ? folder + "/" + location.substr(1) : location;
    }

    static std::string folder;
};

std::string BadSourceTest::folder;

TEST_P(BadSourceTest, EndsWithItsStatusAndOneLine) {
    const BadSource& s = GetParam();
    const std::string location = locate(s.location);
    const std::string record = folder + "/out-" + s.name + ".rgb";
    // From the fixture folder, so a relative name such as "take:2.webm" is found.
    const fs::path before = fs::current_path();
    // A child process inherits the working directory at its start, so the program has to be
    // launched between this change and the one that undoes it.
    fs::current_path(folder);
    testsupport::Process app({KELVANE_BINARY, "--headless", "--source", location, "--record", record}, "");
    fs::current_path(before);
    const auto status = app.wait(60s);
    // Must come before the status is read, since there is none if the run outlasts the minute.
    ASSERT_TRUE(status.has_value()) << "still running";
    const std::string output = app.out() + app.err();
    EXPECT_EQ(*status, s.status) << output;
    // For a sequence this is the pattern seq%03d.png itself, while the expected text names the
    // single bad picture.
    const std::string named = fs::path(location).filename().string();
    EXPECT_EQ(linesWith(output, named), *s.says ? 1 : 0) << output;
    EXPECT_NE(output.find(s.says), std::string::npos) << output;
    EXPECT_EQ(output.find("running on without frames"), std::string::npos) << output;

    // A missing recording counts as zero frames, so a run that never started passes whether it
    // left no file or an empty one.
    const size_t recorded = fs::exists(record) ? fs::file_size(record) / frameBytes : 0;
    if (s.frames >= 0) {
        EXPECT_EQ(recorded, size_t(s.frames)) << output;
    } else {
        // The intact AVI has 60 frames. The bounds demand that a fair part was played and that
        // some frames were lost.
        EXPECT_GT(recorded, 10u);
        EXPECT_LT(recorded, 60u);
    }
}

// Texts ending in "could not start: " leave the reason open, and longer ones pin it down. The
// sequence rows expect 5 of 6 pictures with status 0, since one bad picture is skipped and does
// not end the run.
const BadSource badSources[] = {
    {"Empty", "@empty.webm", 2, "empty.webm could not start: ", 0},
    {"TextNamedWebm", "@text.webm", 2, "text.webm could not start: ", 0},
    {"WebmCutTo100Bytes", "@cut100.webm", 2, "cut100.webm could not start: ", 0},
    {"AudioOnly", "@audio.webm", 2, "audio.webm could not start: it holds no video stream", 0},
    {"Zero", "/dev/zero", 2, "/dev/zero could not start: it is a device, not a file", 0},
    {"Urandom", "/dev/urandom", 2, "/dev/urandom could not start: it is a device, not a file", 0},
    {"PipeWithoutWriter", "@pipe.webm", 2, "pipe.webm could not start: it is a named pipe, not a file", 0},
    {"Unreachable", "http://127.0.0.1:9/x.webm", 2, "x.webm could not start: ", 0},
    {"HugeImageHeader", "@huge.png", 2,
     "huge.png could not start: its picture is 30000 x 30000 pixels, more than the 8192 x 8192", 0},
    {"Raw8kInMatroska", "@raw8k.mkv", 2, "raw8k.mkv could not start: ", 0},
    {"HugeImageInASequence", "@large/seq%03d.png", 0,
     "seq004.png: its picture is 30000 x 30000 pixels, more than the 8192 x 8192 a source may have; skipped", 5},
    {"DamagedImageInASequence", "@seq%03d.png", 0, "seq002.png is damaged", 5},
    {"AviDamagedInTheMiddle", "@damaged.avi", 0, "missing before", -1},
    {"AviCutInHalf", "@cut.avi", 0, "it is cut short", -1},
    {"ExistingFileNamedLikeAUri", "take:2.webm", 0, "", 30},
};

// A stream that stops delivering: a local HTTP server sends the first half of a clip and then
// nothing more, keeping the connection open. The run ends within the stall limit, status 1,
// one line; the frames before the stall are recorded.
TEST_F(BadSourceTest, StreamThatStopsDeliveringEndsWithStatusOne) {
    const std::string clip = readFile(folder + "/whole.webm");
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname reads it back for the
    // URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Written by the test and read by the server thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread server([&] {
        std::vector<int> clients;
        while (!done) {
            pollfd wait{listener, POLLIN, 0};
            // Waits at most 100 ms at a time so the loop soon notices done; a bare accept could
            // block forever and hang the join.
            if (::poll(&wait, 1, 100) <= 0) continue;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            char request[4096];
            // One read is enough, as the same reply goes out whatever was asked.
            if (::recv(client, request, sizeof request, 0) <= 0) {
                ::close(client);
                continue;
            }
            // Announces the full clip length but sends half the bytes, so the client goes on
            // waiting for the rest instead of seeing a normal end.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: " +
                                      std::to_string(clip.size()) + "\r\n\r\n" + clip.substr(0, clip.size() / 2);
            // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE could
            // kill the whole test process.
            const ssize_t sent = ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            static_cast<void>(sent); // a client gone is the run's to report
            clients.push_back(client); // held open, silent
        }
        for (int client : clients) ::close(client);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stalls.webm";
    const std::string record = folder + "/out-stalls.rgb";
    testsupport::Process app({KELVANE_BINARY, "--headless", "--source", url, "--record", record}, "");
    const auto status = app.wait(60s);
    // Has to be set before the join, or the server loop would never end. The fatal check on the
    // status waits until after the join, because leaving the test with a running std::thread
    // object would terminate the process.
    done = true;
    server.join();
    ::close(listener);
    ASSERT_TRUE(status.has_value()) << "still running";
    const std::string output = app.out() + app.err();
    EXPECT_EQ(*status, 1) << output;
    EXPECT_EQ(linesWith(output, "stalls.webm"), 1) << output;
    EXPECT_NE(output.find("stalls.webm failed: no frame for 10 s"), std::string::npos) << output;
    const size_t recorded = fs::exists(record) ? fs::file_size(record) / frameBytes : 0;
    // At least one frame arrived before the stall, and fewer than the 30 of the whole clip.
    EXPECT_GE(recorded, 1u);
    EXPECT_LT(recorded, 30u);
}

// Row names become test names and part of the recording's file name, so they must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Sources, BadSourceTest, ::testing::ValuesIn(badSources),
                         [](const ::testing::TestParamInfo<BadSource>& info) { return std::string(info.param.name); });

} // namespace
