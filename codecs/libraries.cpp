/*
 * Builds a table of the image, compression and colour libraries in use, each with its version and
 * licence as text. Most versions are asked of the library itself at run time, while those of the
 * JPEG library and libdeflate come from header macros and so are fixed at compile time. Versions
 * packed into one integer are split arithmetically and joined with dots.
 */
#include "codecs/libraries.h"

#include <cstdio>

#include <jpeglib.h>
#include <lcms2.h>
#include <libdeflate.h>
#include <libheif/heif.h>
#include <jxl/decode.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>

namespace {

// Two steps are needed because # does not expand its argument: used directly, it would give the
// macro's name instead of its value.
#define ORRISVANTHEL_WORDS(x) #x
#define ORRISVANTHEL_TEXT(x) ORRISVANTHEL_WORDS(x)

std::string Dotted(unsigned major, unsigned minor, unsigned patch)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, patch);
    return text;
}

// libtiff's version text is a paragraph: its first line's last word is the number.
std::string TiffVersion()
{
    std::string text = TIFFGetVersion();
    // Without a newline, find gives npos and the whole text is kept; without a space, npos + 1
    // wraps to 0 in the next line, with the same effect.
    text = text.substr(0, text.find('\n'));
    return text.substr(text.rfind(' ') + 1);
}

}  // namespace

std::vector<CLibraryUsed> LibrariesUsed()
{
    // Each library packs its number differently: 1.2.3 is 10203 for libpng, 0x010203 for libwebp,
    // 1002003 for libjxl and 1023 for Little CMS, whose last part has a single digit.
    const png_uint_32 png = png_access_version_number();
    const int webp = WebPGetDecoderVersion();
    const uint32_t jxl = JxlDecoderVersion();
    const int lcms = cmsGetEncodedCMMversion();
    return {
#ifdef LIBJPEG_TURBO_VERSION
        {"libjpeg-turbo", ORRISVANTHEL_TEXT(LIBJPEG_TURBO_VERSION), "IJG, BSD-3-Clause"},
#else
        {"libjpeg", std::to_string(JPEG_LIB_VERSION), "IJG"},
#endif
        {"libpng", Dotted(png / 10000, png / 100 % 100, png % 100), "libpng"},
        {"zlib", zlibVersion(), "Zlib"},
        {"libdeflate", LIBDEFLATE_VERSION_STRING, "MIT"},
        {"libtiff", TiffVersion(), "libtiff"},
        {"libwebp", Dotted(webp >> 16, (webp >> 8) & 0xFF, webp & 0xFF), "BSD-3-Clause"},
        {"libheif", heif_get_version(), "LGPL-3.0"},
        {"libjxl", Dotted(jxl / 1000000, jxl / 1000 % 1000, jxl % 1000), "BSD-3-Clause"},
        {"Little CMS", Dotted(lcms / 1000, lcms / 10 % 100, lcms % 10), "MIT"},
    };
}
