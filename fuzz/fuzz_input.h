#pragma once
// The readers take paths, so each fuzz input is put into an in-memory file that they open by name.

#include <cstddef>
#include <cstdint>

// Replaces the content of the process's in-memory file and answers a path that opens it.
const char* FuzzInputPath(const uint8_t* data, size_t size);
