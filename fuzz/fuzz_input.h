#pragma once
// The readers take paths or open files, so each fuzz input is put into an in-memory file that
// they open by name.

#include <cstddef>
#include <cstdint>

struct CFormatModule;

// Replaces the content of the process's in-memory file and answers a path that opens it.
const char* FuzzInputPath(const uint8_t* data, size_t size);

// Reads the input through a format's module on white, as a conversion does (its picture with
// what travels with it), touches every row, then makes what an output keeps of the rest: the
// profile checked, the EXIF block and XMP rewritten every way.
void FuzzModule(const uint8_t* data, size_t size, const CFormatModule& module);
