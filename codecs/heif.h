#pragma once
// HEIF pictures (HEIC from phones, AVIF) through libheif.

#include <cstddef>
#include <cstdint>
#include <string>

class CDib;

// Whether a file's first bytes are an ISO media file of a brand libheif reads (heic, heix, mif1,
// avif, ...).
bool LooksLikeHeif(const uint8_t* head, size_t size);

// Reads the primary picture of an open file (with pread, its position untouched) as 24 bits: the
// rotation and mirroring the file stores applied, grids joined, deeper samples brought to 8 bits,
// alpha composited onto background (0x00BBGGRR). 1 when read; 0 with the reason noted.
int ReadHeifFd(CDib& image, int fd, uint32_t background);
// The ICC profile the primary picture carries, or one made from its nclx colours when they are
// not sRGB's; empty for none.
std::string HeifIccProfile(int fd);
