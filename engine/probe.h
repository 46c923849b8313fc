#pragma once
// A source file opened once: its kind told from its first bytes, and what the conversion needs
// to know before reading the picture (its stored orientation). Every reader then reads through
// this one open file, so a file replaced or changed under its name meanwhile cannot give half of
// one picture and half of another.

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/metadata.h"
#include "io/file.h"

enum class SourceKind { Bmp, Jpeg, Png, Tiff, Heif, Webp, Jxl, Other };

class CSourceProbe {
public:
    // Opens the file for reading (shared with other readers) and looks at its first bytes; false
    // with the reason noted when it cannot be opened.
    bool Open(const char* path);
    const char* Path() const { return m_path.c_str(); }
    int Fd() const { return m_file.Fd(); }
    // By content; the extension decides only for files whose first bytes name none of these.
    SourceKind Kind() const { return m_kind; }
    // The orientation the file stores for its picture (EXIF in a JPEG file, the Orientation tag
    // of a TIFF file's first page); 1 for others and for none.
    int Orientation() const;
    // The ICC profile the file embeds for its picture; empty for none.
    std::string IccProfile() const;
    // The EXIF block, XMP and resolution the file carries (JPEG, PNG, WebP, HEIF).
    CPictureMetadata Metadata() const;

private:
    std::string m_path;
    CSafeFile m_file;
    SourceKind m_kind = SourceKind::Other;
};
