#pragma once
// The readers take paths, so each fuzz input is put into an in-memory file that they open by name.

#include <cstddef>
#include <cstdint>
#include <string>

class CDib;
struct CPictureMetadata;

// Replaces the content of the process's in-memory file and answers a path that opens it.
const char* FuzzInputPath(const uint8_t* data, size_t size);

// A reader of an open file's whole picture, and the readers of what an output keeps of it.
using FdReader = int (*)(CDib& image, int fd, uint32_t background);
using ProfileReader = std::string (*)(int fd);
using MetadataReader = CPictureMetadata (*)(int fd);

// What an output keeps of an open file: its profile, and its EXIF block rewritten both ways.
void FuzzWhatIsKept(int fd, ProfileReader profile, MetadataReader metadata);
// Reads the input's picture on white and touches every row, then what an output keeps of it.
void FuzzWholeFileReader(const uint8_t* data, size_t size, FdReader read, ProfileReader profile,
                         MetadataReader metadata);
