/*
 * Turns OSC messages into UDP datagrams and back, and runs the sockets that carry them. Incoming
 * data passes from the receive loop to the decoder, which unpacks bundles by recursion and calls
 * the listeners, all on the receiver's own thread. Outgoing messages are serialised on the
 * caller's thread and leave from the listening socket or from a sender's own socket. A receiver
 * starts its thread last and stops it before closing the descriptors it polls, because the two
 * threads share those members without a lock.
 */
#include "ofxOsc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include "ofNetAddress.h"

namespace {

// Larger than any UDP payload.
constexpr size_t maxDatagram = 65536;
// Bundles may nest; a deeper one is refused rather than followed.
constexpr int maxBundleDepth = 8;

// Copied rather than read through a cast, as the pointer may not be aligned for a 32-bit load.
// Bytes 00 00 00 14 give 20.
uint32_t readBigEndian32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// A 32-bit integer argument from any number: out of range goes to the nearest end.
int32_t saturatedInt32(double value) {
    // NaN compares false with both limits and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int32_t>(value);
}

// liblo's argument pointers point into the packet, aligned to 4 bytes only: values are copied
// out of it rather than read through the (8-byte) union.
template <class T> T argValue(const lo_arg* arg) {
    // Copies exactly sizeof(T) bytes, so T must match the type tag of the argument.
    T value;
    std::memcpy(&value, arg, sizeof value);
    return value;
}

// The type string has one character per argument, so types[i] describes argv[i]. Values are
// already in host byte order after liblo's deserialising.
void readArgs(lo_message message, ofxOscMessage* out) {
    const char* types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    const int count = lo_message_get_argc(message);
    for (int i = 0; i < count; ++i) {
        ofxOscArg arg;
        switch (types[i]) {
        case LO_INT32: arg.type = 'i'; arg.number = argValue<int32_t>(argv[i]); break;
        // A double holds integers exactly up to 2^53; larger ones are rounded.
        case LO_INT64: arg.type = 'i'; arg.number = static_cast<double>(argValue<int64_t>(argv[i])); break;
        case LO_FLOAT: arg.type = 'f'; arg.number = argValue<float>(argv[i]); break;
        case LO_DOUBLE: arg.type = 'f'; arg.number = argValue<double>(argv[i]); break;
        case LO_STRING:
        // The text is copied into the argument, as decode() frees the liblo message after this
        // returns.
        case LO_SYMBOL: arg.type = 's'; arg.text = reinterpret_cast<const char*>(argv[i]); break;
        case LO_TRUE: arg.type = 'T'; arg.number = 1; break;
        case LO_FALSE: arg.type = 'F'; arg.number = 0; break;
        // An unsupported argument still takes its place in the list, so the ones after it keep
        // their index.
        default: arg.type = '?'; break;
        }
        out->args.push_back(std::move(arg));
    }
}

} // namespace

// Builds a liblo message, asks for its length, then writes it into a buffer of that size. The
// liblo message is freed on success and failure alike.
std::vector<unsigned char> ofxOscSerialise(const ofxOscMessage& message) {
    lo_message m = lo_message_new();
    for (const ofxOscArg& arg : message.args) {
        switch (arg.type) {
        // Integers go out as 32 bits even when they came in as 64: 3000000000 is sent as
        // 2147483647.
        case 'i': lo_message_add_int32(m, saturatedInt32(arg.number)); break;
        case 'f': lo_message_add_float(m, static_cast<float>(arg.number)); break;
        case 's': lo_message_add_string(m, arg.text.c_str()); break;
        case 'T': lo_message_add_true(m); break;
        case 'F': lo_message_add_false(m); break;
        // An argument of another type, such as '?', is left out, and those after it move up one
        // place.
        default: break;
        }
    }
    // Strings are padded to 4 bytes: "/a" with one int32 takes 4 for the address, 4 for ",i" and 4
    // for the value, 12 in all.
    std::vector<unsigned char> bytes(lo_message_length(m, message.address.c_str()));
    size_t size = bytes.size();
    // An empty vector is the failure sign that both sending methods test for.
    if (!lo_message_serialise(m, message.address.c_str(), bytes.data(), &size)) bytes.clear();
    lo_message_free(m);
    return bytes;
}

namespace {

// Handles one message or one bundle; a bundle calls this again for its elements with depth one
// higher. Messages are delivered as they are met, so a bundle that breaks off halfway has already
// delivered those before the break.
void decode(char* data, size_t size, int depth, const std::string& sender, uint64_t packet,
            const ofxOscReceiver::MessageListener& onMessage, const ofxOscReceiver::ProblemListener& onProblem) {
    // The 8 bytes compared include the zero that ends "#bundle". A bundle of just 16 bytes is
    // valid and delivers nothing.
    if (size >= 16 && std::memcmp(data, "#bundle", 8) == 0) {
        // The datagram itself is depth 0, so depths 0 to 7 are followed. Refusing a bundle here
        // skips that element alone; the enclosing loop goes on with the next.
        if (depth >= maxBundleDepth) {
            if (onProblem) onProblem("bundles nested too deep");
            return;
        }
        // "#bundle", a time tag (ignored: everything is applied at the next frame), then
        // elements, each a 32-bit size and that many bytes.
        size_t at = 16;
        while (at + 4 <= size) {
            const uint32_t length = readBigEndian32(data + at);
            at += 4;
            // Compared with the bytes left, since adding an untrusted length to the position could
            // wrap. In a 36-byte bundle the first element starts at 20: length 16 fits exactly, 20
            // is refused.
            if (length > size - at || length % 4 != 0) {
                if (onProblem) onProblem("a bundle element runs past the packet's end");
                return;
            }
            decode(data + at, length, depth + 1, sender, packet, onMessage, onProblem);
            at += length;
        }
        // One to three bytes are left here, too few for another size field.
        if (at != size && onProblem) onProblem("a bundle with bytes after its last element");
        return;
    }
    int result = 0;
    // A null path skips the deserialising, so both failures end in the same report.
    const char* path = lo_get_path(data, static_cast<ssize_t>(size));
    lo_message message = path ? lo_message_deserialise(data, size, &result) : nullptr;
    if (!message) {
        if (onProblem) onProblem("a packet that is no OSC message");
        return;
    }
    ofxOscMessage out;
    out.address = path;
    out.sender = sender;
    out.packet = packet;
    readArgs(message, &out);
    lo_message_free(message);
    if (onMessage) onMessage(out);
}

} // namespace

void ofxOscDecode(char* data, size_t size, const std::string& sender, uint64_t packet,
                  const ofxOscReceiver::MessageListener& onMessage,
                  const ofxOscReceiver::ProblemListener& onProblem) {
    decode(data, size, 0, sender, packet, onMessage, onProblem);
}

// Destroying a std::thread that is still joinable would end the program, so the thread is joined
// first.
ofxOscReceiver::~ofxOscReceiver() { close(); }

// Opens and binds the socket, makes the wake pipe, stores the listeners, then starts the thread. A
// failed step leaves the receiver closed, and setup may be called again, which first stops a
// running receiver.
bool ofxOscReceiver::setup(const std::string& host, int port, MessageListener onMessage,
                           ProblemListener onProblem, std::string* error, SenderCheck admit) {
    close();
    ofNetEndpoint address;
    if (host.empty()) {
        // Every interface: IPv6 with IPv4 on the same socket, or IPv4 alone without IPv6.
        socket_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket_ >= 0) {
            // The default of this option depends on the system, so it is set explicitly to let
            // IPv4 senders reach the IPv6 socket.
            const int no = 0;
            ::setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            auto& any = reinterpret_cast<sockaddr_in6&>(address.address);
            any.sin6_family = AF_INET6;
            any.sin6_addr = in6addr_any;
            any.sin6_port = htons(static_cast<uint16_t>(port));
            address.size = sizeof any;
        } else {
            auto& any = reinterpret_cast<sockaddr_in&>(address.address);
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_ANY);
            any.sin_port = htons(static_cast<uint16_t>(port));
            address.size = sizeof any;
        }
    } else if (!ofResolveUdp(host, port, true, &address, error)) {
        return false;
    }
    // Still unopened for a named host, or when the IPv6 attempt above failed.
    if (socket_ < 0) socket_ = ::socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        *error = std::string("no UDP socket: ") + std::strerror(errno);
        return false;
    }
    family_ = address.family();
    if (::bind(socket_, address.get(), address.size) != 0) {
        // Saved first, as building the text below may change errno.
        const int reason = errno;
        *error = "UDP port " + std::to_string(port) + (host.empty() ? "" : " on " + host) + ": " +
                 std::strerror(reason);
        if (reason == EADDRINUSE) *error += " (another program listens there)";
        if (reason == EADDRNOTAVAIL) *error += " (not an address of this computer)";
        close();
        return false;
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        *error = std::string("no pipe: ") + std::strerror(errno);
        close();
        return false;
    }
    onMessage_ = std::move(onMessage);
    onProblem_ = std::move(onProblem);
    admit_ = std::move(admit);
    // Last, because the thread reads the sockets and listeners as soon as it runs.
    thread_ = std::thread([this] { receive(); });
    return true;
}

// Does nothing on a receiver that is already closed. It must not be called from a listener, as the
// receiver's thread cannot join itself.
void ofxOscReceiver::close() {
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!::write(wakePipe_[1], &stop, 1);
        // The descriptors may be closed only after the join: the thread could otherwise poll a
        // number the system has given to something else.
        thread_.join();
    }
    for (int* fd : {&socket_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// Waits for a datagram or the wake pipe, whichever comes first. The buffer is reused from one
// datagram to the next, and the serial numbers start again with each setup.
void ofxOscReceiver::receive() {
    std::vector<char> buffer(maxDatagram);
    uint64_t packet = 0;
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the socket, so a stop request wins over datagrams still queued. The byte
        // itself is not read.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_storage from{};
        socklen_t fromSize = sizeof from;
        // A datagram announced by poll can still be discarded by the system. A blocking read would
        // then hang and miss the wake pipe.
        const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) continue;
        const auto* sender = reinterpret_cast<const sockaddr*>(&from);
        // A refused datagram is not decoded and takes no serial number.
        if (admit_ && !admit_(sender)) continue;
        // Counted before use, so the first datagram is 1 and 0 stays the mark of a message that
        // did not arrive in one.
        ofxOscDecode(buffer.data(), static_cast<size_t>(n), ofDescribeEndpoint(sender), ++packet, onMessage_,
                     onProblem_);
    }
}

bool ofxOscReceiver::sendTo(const std::string& to, const ofxOscMessage& message) {
    ofNetEndpoint address;
    if (socket_ < 0 || !ofNumericEndpoint(to, &address)) return false;
    if (family_ == AF_INET6 && address.family() == AF_INET) {
        // An IPv4 sender reached the IPv6 socket: answered at its mapped address.
        const sockaddr_in v4 = reinterpret_cast<const sockaddr_in&>(address.address);
        sockaddr_in6 mapped{};
        mapped.sin6_family = AF_INET6;
        mapped.sin6_port = v4.sin_port;
        mapped.sin6_addr.s6_addr[10] = mapped.sin6_addr.s6_addr[11] = 0xff;
        std::memcpy(&mapped.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
        std::memcpy(&address.address, &mapped, sizeof mapped);
        address.size = sizeof mapped;
    }
    // What remains is an IPv6 target on an IPv4 socket, which cannot be sent.
    if (address.family() != family_) return false;
    const std::vector<unsigned char> bytes = ofxOscSerialise(message);
    // With a full send buffer this returns false instead of holding up the caller.
    return !bytes.empty() && ::sendto(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT, address.get(),
                                      address.size) == static_cast<ssize_t>(bytes.size());
}

ofxOscSender::~ofxOscSender() {
    if (socket_ >= 0) ::close(socket_);
}

// The new destination is resolved and checked before the old socket is closed, so a failure up to
// there leaves the sender working as before.
bool ofxOscSender::setup(const std::string& host, int port, std::string* error) {
    ofNetEndpoint destination;
    if (!ofResolveUdp(host, port, false, &destination, error)) return false;
    if (const std::string problem = ofCheckUdpDestination(destination); !problem.empty()) {
        *error = "cannot send to " + ofDescribeEndpoint(destination.get()) + ": " + problem;
        return false;
    }
    if (socket_ >= 0) ::close(socket_);
    socket_ = ::socket(destination.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&destination.address);
    // Kept as raw bytes of the exact length, so send() needs no knowledge of the address family.
    address_.assign(bytes, bytes + destination.size);
    if (socket_ < 0) {
        *error = std::string("no UDP socket: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool ofxOscSender::send(const ofxOscMessage& message, std::string* why) {
    if (socket_ < 0) return false;
    const std::vector<unsigned char> bytes = ofxOscSerialise(message);
    if (bytes.empty()) {
        if (why) *why = "a message OSC cannot carry";
        return false;
    }
    // Nobody listening is no error: the tablet may come later.
    const ssize_t sent = ::sendto(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(address_.data()),
                                  static_cast<socklen_t>(address_.size()));
    // The socket is not connected, so a closed port at the other end does not show up as an error
    // here.
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    if (why) *why = sent < 0 ? std::strerror(errno) : "cut short";
    return false;
}
