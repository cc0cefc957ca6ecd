#pragma once
// Ports for network tests.

namespace testsupport {

// A UDP port on loopback nobody uses now (the kernel's pick); 0 when none could be had.
int freeUdpPort();

} // namespace testsupport
