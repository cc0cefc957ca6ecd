/*
 * Reads a comma-separated list of addresses and ranges, and tests senders against it. Each entry
 * becomes 16 bytes in IPv6 form plus a count of leading bits, so one comparison serves both
 * families. The list has no lock, so adding must be finished before other threads call allows; an
 * empty list admits nobody.
 */
#include "ofNetAllowList.h"

#include <arpa/inet.h>

#include <cstring>

#include "ofNetAddress.h"
#include "ofNumberText.h"

namespace {

bool parsePrefix(const std::string& digits, int max, int* prefix) {
    if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return ofParseNumber(digits, 0, max, prefix);
}

bool matches(const std::array<unsigned char, 16>& range, int prefix, const unsigned char* address) {
    const int whole = prefix / 8;
    if (std::memcmp(range.data(), address, static_cast<size_t>(whole)) != 0) return false;
    // Leftover bits are compared under a mask: prefix 116 (an IPv4 /20) gives 14 whole bytes and 4
    // bits, mask 0xf0. At prefix 128 nothing is left over, and returning here avoids reading a
    // 17th byte.
    const int rest = prefix % 8;
    if (rest == 0) return true;
    const unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (range[static_cast<size_t>(whole)] & mask) == (address[whole] & mask);
}

} // namespace

bool ofNetAllowList::add(const std::string& text, std::string* error) {
    std::vector<Range> added;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string entry = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t slash = entry.find('/');
        std::string address = entry.substr(0, slash);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        Range range;
        in_addr v4{};
        in6_addr v6{};
        bool ok = false;
        if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
            range.bytes[10] = range.bytes[11] = 0xff;
            std::memcpy(range.bytes.data() + 12, &v4, 4);
            int prefix = 32;
            ok = slash == std::string::npos || parsePrefix(entry.substr(slash + 1), 32, &prefix);
            range.prefix = 96 + prefix;
        } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
            std::memcpy(range.bytes.data(), &v6, 16);
            ok = slash == std::string::npos || parsePrefix(entry.substr(slash + 1), 128, &range.prefix);
        }
        // An empty entry, as after a trailing comma, also ends here. Earlier good entries are
        // still only in added, so ranges_ is unchanged.
        if (!ok) {
            *error = "\"" + entry + "\" is no address or range (such as 192.168.1.20, 192.168.1.0/24 or fe80::/64)";
            return false;
        }
        added.push_back(range);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    ranges_.insert(ranges_.end(), added.begin(), added.end());
    return true;
}

void ofNetAllowList::addThisComputer() {
    std::string unused;
    add("127.0.0.1,::1", &unused);
}

bool ofNetAllowList::allows(const sockaddr* sender) const {
    unsigned char bytes[16];
    if (!ofAddressBytes(sender, bytes)) return false;
    for (const Range& range : ranges_)
        if (matches(range.bytes, range.prefix, bytes)) return true;
    return false;
}
