#pragma once
// HEIF pictures (HEIC from phones, AVIF) through libheif.

#include <libheif/heif.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "codecs/format.h"

// Reads the primary picture of HEIF files of any name (HEIC, HEIF, AVIF) as 24 bits: the
// rotation and mirroring the file stores applied, grids joined, deeper samples brought to 8 bits,
// alpha composited onto the background; with its colour profile (or one made of its nclx
// colours) and its EXIF and XMP items. Writes AVIF (codecs/avif.h).
extern const CFormatModule kHeifModule;

// An open HEIF file read whole (with pread) and parsed by libheif, and its primary picture.
class CHeifPrimary {
public:
    // False when the file cannot be read whole (larger than the largest picture file, or a read
    // failed).
    bool Read(int fd);
    // Parses what was read and finds the primary picture, or with page > 1 the page-1'th other
    // picture of a collection; heif_error_Ok when it is found.
    heif_error Parse(int page = 1);
    // The pictures of the file that stand on their own (a collection's), the primary first.
    int Pictures() const { return m_pictures; }
    heif_image_handle* Handle() const { return m_handle.get(); }
    const std::string& Bytes() const { return m_bytes; }
    // Reads these bytes instead of the file's (before Parse).
    void Take(std::string bytes) { m_bytes = std::move(bytes); }

private:
    std::string m_bytes;  // libheif reads them in place, so they outlive its context
    std::unique_ptr<heif_context, void (*)(heif_context*)> m_context{nullptr, heif_context_free};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> m_handle{nullptr, heif_image_handle_release};
    int m_pictures = 1;
};

// Whether a file's first bytes are an ISO media file of a brand libheif reads (heic, heix, mif1,
// avif, ...).
bool LooksLikeHeif(const uint8_t* head, size_t size);
