#pragma once
// Which senders may reach a network control: addresses and CIDR ranges, IPv4 and IPv6.
#include <sys/socket.h>

#include <array>
#include <string>
#include <vector>

class ofNetAllowList {
  public:
    // Adds "NET[,NET...]", each NET an address ("192.168.1.20", "fe80::2") or a range
    // ("192.168.1.0/24", "2001:db8::/32"). False with the first bad entry named in *error;
    // then nothing was added.
    bool add(const std::string& text, std::string* error);
    // This computer: 127.0.0.1 and ::1, the addresses its own programs send from.
    void addThisComputer();

    // Any thread, once set up. An IPv4 sender reaching an IPv6 socket counts as IPv4.
    bool allows(const sockaddr* sender) const;
    bool empty() const { return ranges_.empty(); }

  private:
    struct Range {
        std::array<unsigned char, 16> bytes{}; // IPv6 form, IPv4 as ::ffff:a.b.c.d
        int prefix = 128;                      // leading bits that must match
    };
    std::vector<Range> ranges_;
};
