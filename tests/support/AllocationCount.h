#pragma once
// Counts what operator new hands out in a test executable that lists AllocationCount.cpp among
// its sources (the file replaces the global operator new and delete).

namespace testsupport {

// Allocations made since the program started.
long allocationsMade();
// Allocations made and not yet freed.
long allocationsLive();

} // namespace testsupport
