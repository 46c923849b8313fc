#pragma once
// JPEG XL pictures through libjxl.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CDib;

// Whether a file's first bytes are a JPEG XL code stream or container.
bool LooksLikeJxl(const uint8_t* head, size_t size);

// Reads an open file's picture (with pread, its position untouched) as 24 bits, turned as its
// orientation says, alpha composited onto background (0x00BBGGRR); an animation gives its first
// frame. 1 when read; 0 with the reason noted.
int ReadJxlFd(CDib& image, int fd, uint32_t background);

// The ICC profile of the pixels ReadJxlFd gives for an open file: the file's own for pictures
// stored in their colours, sRGB for those stored as XYB (the decoder is asked for sRGB); empty
// when the file cannot be read.
std::string JxlIccProfile(int fd);

// The file's "Exif" and "xml " boxes (Brotli-compressed ones inflated), each at most limit bytes,
// as (type, contents) in file order.
std::vector<std::pair<std::string, std::string>> JxlMetadataBoxes(int fd, size_t limit);
