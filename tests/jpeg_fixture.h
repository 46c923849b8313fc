#pragma once
// JPEG files made in a test by libjpeg itself, as cameras and other programs write them: a 24-bit
// picture with what travels with it (a resolution in JFIF, EXIF and XMP in APP1 segments, a colour
// profile in APP2 segments).

#include <jpeglib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/dib.h"

struct CJpegFixture {
    int quality = 95;
    int dpi = 0;  // 0: JFIF states no resolution
    std::string exif{};  // the TIFF structure of the block; its "Exif\0\0" header is put before it
    std::string xmp{};
    std::string icc{};
    int chromaAcross = 2, chromaDown = 2;  // the brightness's samples to each colour sample: 4:2:0
};

// Writes the picture (8 or 24 bits) to path; false when it cannot.
inline bool WriteJpegFixture(const std::string& path, const CDib& picture, const CJpegFixture& extras = {})
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(picture.GetWidth());
    info.image_height = static_cast<JDIMENSION>(picture.GetHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, extras.quality, TRUE);
    info.comp_info[0].h_samp_factor = extras.chromaAcross;
    info.comp_info[0].v_samp_factor = extras.chromaDown;
    if (extras.dpi > 0) {
        info.density_unit = 1;
        info.X_density = info.Y_density = static_cast<UINT16>(extras.dpi);
    }
    jpeg_start_compress(&info, TRUE);
    const auto app1 = [&](const std::string& segment) {
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                          static_cast<unsigned>(segment.size()));
    };
    if (!extras.exif.empty())
        app1(std::string("Exif\0\0", 6) + extras.exif);
    if (!extras.xmp.empty())
        app1(std::string("http://ns.adobe.com/xap/1.0/", 29) + extras.xmp);
    if (!extras.icc.empty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(extras.icc.data()),
                               static_cast<unsigned>(extras.icc.size()));
    std::vector<JSAMPLE> row(3 * static_cast<size_t>(picture.GetWidth()));
    JSAMPROW rows[1] = {row.data()};
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        const uint8_t* in = picture.GetRowPtr(y);
        for (int x = 0; x < picture.GetWidth(); ++x) {
            const uint8_t* p = picture.GetBitCount() == 8 ? &picture.GetPalette()[in[x]].rgbBlue : in + 3 * x;
            row[3 * static_cast<size_t>(x)] = p[2];
            row[3 * static_cast<size_t>(x) + 1] = p[1];
            row[3 * static_cast<size_t>(x) + 2] = p[0];
        }
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}
