#pragma once
// Reading a source with the system's own readers: the one its extension names (CDib::LoadFile),
// then, for JPEG and BMP files, the one its first bytes name, so a JPEG called .jpeg still meets
// the reader that knows its format and that format's guards.

#include <cstdint>

class CDib;
class CSourceProbe;

// The system's own reader that the file's extension names (.bmp, .jpg, .png, .tif, in any
// case); 0 for other extensions.
int LoadByExtension(CDib& dib, const char* path);
// 1 when an own reader read the picture. 0 otherwise, with the reason noted: a reader that
// knew the format and found the file damaged, too large or unreadable says so (ReaderRefused),
// and the picture service must then not read past it.
// Alpha, in the formats whose own readers keep it (HEIF, AVIF, WebP, JPEG XL), is composited onto
// the rules' background; a CMYK JPEG that embeds its profile is brought to sRGB through it unless
// the rules leave profiles unread (the picture service reads the others).
struct CReadRules {
    uint32_t background = 0;  // 0x00BBGGRR
    bool cmykProfiles = true;
};
int LoadWithOwnReaders(CDib& dib, const CSourceProbe& probe, const CReadRules& rules = {});
// Whether the last failure came from a reader that knew the file's format and refused it.
bool ReaderRefused();
