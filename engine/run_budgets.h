#pragma once
// What a run may hold at once: the memory its conversions may take, what one file may take at its
// peak, the bytes of outputs given back on a full disk, and the descriptors.

#include <cstddef>
#include <cstdint>
#include <string>

// What the outputs given back on a full disk may hold in memory: a quarter of the memory free
// now, and at most 256 MiB.
size_t KeptBytesBudget();
// The memory a run's conversions may hold at once: half of what the machine has available
// (MemAvailable), of its container's or scheduler's limit (its own control group's) and of the
// address space it may take (ulimit -v), whichever is least.
uint64_t MemoryBudget();
// What converting a file of that many bytes may take at its peak, from the bytes alone.
uint64_t PeakBytesOf(const std::string& source, uint64_t fileBytes);
// The descriptors the process may hold.
int OpenFileLimit();
