#pragma once
// The PNG writer: rows filtered here, compressed with libdeflate, the chunks written here (IHDR,
// iCCP, pHYs, eXIf, iTXt, PLTE, IDAT, IEND). Large pictures are compressed in parallel pieces that are joined into the
// one zlib stream PNG asks for (PictureThreads tells how many threads).

#include <cstdio>

class CDib;
struct CEmbedded;

// Writes 1-, 4-, 8- and 24-bit images: 1 bit as grey (a white/black table) or a two-entry
// palette, 4 and 8 bits as palettes, 24 bits as RGB (RGBA with an alpha plane, image/alpha.h),
// with what embedded gives: an RGB colour profile (colour and palette pictures only), EXIF
// (eXIf), XMP (iTXt) and the resolution (pHYs). 1 when the whole file was written.
int WritePngStream(const CDib& image, FILE* stream, const CEmbedded* embedded = nullptr, const CDib* alpha = nullptr);
