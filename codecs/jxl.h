#pragma once
// JPEG XL pictures through libjxl.

#include <cstddef>
#include <cstdint>

class CDib;

// Whether a file's first bytes are a JPEG XL code stream or container.
bool LooksLikeJxl(const uint8_t* head, size_t size);

// Reads an open file's picture (with pread, its position untouched) as 24 bits, turned as its
// orientation says, alpha composited onto background (0x00BBGGRR); an animation gives its first
// frame. 1 when read; 0 with the reason noted.
int ReadJxlFd(CDib& image, int fd, uint32_t background);
