#pragma once
// The PNG writer: rows filtered here, compressed with libdeflate, the chunks written here (IHDR,
// PLTE, IDAT, IEND). Large pictures are compressed in parallel pieces that are joined into the
// one zlib stream PNG asks for (PictureThreads tells how many threads).

#include <cstdio>

class CDib;

// Writes 1-, 4-, 8- and 24-bit images: 1 bit as grey (a white/black table) or a two-entry
// palette, 4 and 8 bits as palettes, 24 bits as RGB. 1 when the whole file was written.
int WritePngStream(const CDib& image, FILE* stream);
