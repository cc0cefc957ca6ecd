#include "ofxOsc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

namespace {

// Larger than any UDP payload.
constexpr size_t maxDatagram = 65536;
// Bundles may nest; a deeper one is refused rather than followed.
constexpr int maxBundleDepth = 8;

uint32_t readBigEndian32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

std::string describe(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool parseEndpoint(const std::string& text, sockaddr_in* out) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    const int port = std::atoi(text.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return false;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

// liblo's argument pointers point into the packet, aligned to 4 bytes only: values are copied
// out of it rather than read through the (8-byte) union.
template <class T> T argValue(const lo_arg* arg) {
    T value;
    std::memcpy(&value, arg, sizeof value);
    return value;
}

void readArgs(lo_message message, ofxOscMessage* out) {
    const char* types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    const int count = lo_message_get_argc(message);
    for (int i = 0; i < count; ++i) {
        ofxOscArg arg;
        switch (types[i]) {
        case LO_INT32: arg.type = 'i'; arg.number = argValue<int32_t>(argv[i]); break;
        case LO_INT64: arg.type = 'i'; arg.number = static_cast<double>(argValue<int64_t>(argv[i])); break;
        case LO_FLOAT: arg.type = 'f'; arg.number = argValue<float>(argv[i]); break;
        case LO_DOUBLE: arg.type = 'f'; arg.number = argValue<double>(argv[i]); break;
        case LO_STRING:
        case LO_SYMBOL: arg.type = 's'; arg.text = reinterpret_cast<const char*>(argv[i]); break;
        case LO_TRUE: arg.type = 'T'; arg.number = 1; break;
        case LO_FALSE: arg.type = 'F'; arg.number = 0; break;
        default: arg.type = '?'; break;
        }
        out->args.push_back(std::move(arg));
    }
}

} // namespace

std::vector<unsigned char> ofxOscSerialise(const ofxOscMessage& message) {
    lo_message m = lo_message_new();
    for (const ofxOscArg& arg : message.args) {
        switch (arg.type) {
        case 'i': lo_message_add_int32(m, static_cast<int32_t>(arg.number)); break;
        case 'f': lo_message_add_float(m, static_cast<float>(arg.number)); break;
        case 's': lo_message_add_string(m, arg.text.c_str()); break;
        case 'T': lo_message_add_true(m); break;
        case 'F': lo_message_add_false(m); break;
        default: break;
        }
    }
    std::vector<unsigned char> bytes(lo_message_length(m, message.address.c_str()));
    size_t size = bytes.size();
    if (!lo_message_serialise(m, message.address.c_str(), bytes.data(), &size)) bytes.clear();
    lo_message_free(m);
    return bytes;
}

ofxOscReceiver::~ofxOscReceiver() { close(); }

bool ofxOscReceiver::setup(int port, MessageListener onMessage, ProblemListener onProblem,
                           std::string* error) {
    close();
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        *error = std::string("no UDP socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        *error = "UDP port " + std::to_string(port) + ": " + std::strerror(errno);
        close();
        return false;
    }
    onMessage_ = std::move(onMessage);
    onProblem_ = std::move(onProblem);
    thread_ = std::thread([this] { receive(); });
    return true;
}

void ofxOscReceiver::close() {
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!::write(wakePipe_[1], &stop, 1);
        thread_.join();
    }
    for (int* fd : {&socket_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void ofxOscReceiver::receive() {
    std::vector<char> buffer(maxDatagram);
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) continue;
        dispatch(buffer.data(), static_cast<size_t>(n), 0, describe(from));
    }
}

void ofxOscReceiver::dispatch(char* data, size_t size, int depth, const std::string& sender) {
    if (size >= 16 && std::memcmp(data, "#bundle", 8) == 0) {
        if (depth >= maxBundleDepth) {
            if (onProblem_) onProblem_("bundles nested too deep");
            return;
        }
        // "#bundle", a time tag (ignored: everything is applied at the next frame), then
        // elements, each a 32-bit size and that many bytes.
        size_t at = 16;
        while (at + 4 <= size) {
            const uint32_t length = readBigEndian32(data + at);
            at += 4;
            if (length > size - at || length % 4 != 0) {
                if (onProblem_) onProblem_("a bundle element runs past the packet's end");
                return;
            }
            dispatch(data + at, length, depth + 1, sender);
            at += length;
        }
        if (at != size && onProblem_) onProblem_("a bundle with bytes after its last element");
        return;
    }
    int result = 0;
    const char* path = lo_get_path(data, static_cast<ssize_t>(size));
    lo_message message = path ? lo_message_deserialise(data, size, &result) : nullptr;
    if (!message) {
        if (onProblem_) onProblem_("a packet that is no OSC message");
        return;
    }
    ofxOscMessage out;
    out.address = path;
    out.sender = sender;
    readArgs(message, &out);
    lo_message_free(message);
    if (onMessage_) onMessage_(out);
}

bool ofxOscReceiver::sendTo(const std::string& to, const ofxOscMessage& message) {
    sockaddr_in address{};
    if (socket_ < 0 || !parseEndpoint(to, &address)) return false;
    const std::vector<unsigned char> bytes = ofxOscSerialise(message);
    return !bytes.empty() && ::sendto(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&address), sizeof address) ==
                                 static_cast<ssize_t>(bytes.size());
}

ofxOscSender::~ofxOscSender() {
    if (socket_ >= 0) ::close(socket_);
}

bool ofxOscSender::setup(const std::string& host, int port, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0 || !found) {
        *error = "cannot find host \"" + host + "\": " + ::gai_strerror(status);
        return false;
    }
    if (socket_ >= 0) ::close(socket_);
    socket_ = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(found->ai_addr);
    address_.assign(bytes, bytes + found->ai_addrlen);
    ::freeaddrinfo(found);
    if (socket_ < 0) {
        *error = std::string("no UDP socket: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool ofxOscSender::send(const ofxOscMessage& message) {
    if (socket_ < 0) return false;
    const std::vector<unsigned char> bytes = ofxOscSerialise(message);
    // Nobody listening is no error: the tablet may come later.
    return !bytes.empty() &&
           ::sendto(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(address_.data()),
                    static_cast<socklen_t>(address_.size())) == static_cast<ssize_t>(bytes.size());
}
