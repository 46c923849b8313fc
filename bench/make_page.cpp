// Writes the Group 4 benchmark's page: the generated A4 text page (bench/page.h) three by
// three, 7440 x 10524 at 1 bit, as a BMP, a Group 4 TIFF and an uncompressed TIFF.
//   make_page OUTPUT_FOLDER

#include <cstdio>
#include <algorithm>
#include <string>

#include "bench/page.h"
#include "image/dib.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_page OUTPUT_FOLDER\n");
        return 2;
    }
    CDib a4, page;
    MakeTextPage(a4);
    const int w = a4.GetWidth(), h = a4.GetHeight(), bytes = (w + 7) / 8;
    if (!page.Create(3 * w, 3 * h, 1, 0, nullptr))
        return 1;
    for (int y = 0; y < 3 * h; ++y)
        for (int k = 0; k < 3; ++k) {
            // A4's width is a whole number of bytes, so tiles copy byte for byte.
            const uint8_t* src = a4.GetRowPtr(y % h);
            std::copy(src, src + bytes, page.GetRowPtr(y) + k * bytes);
        }
    const std::string folder = argv[1];
    const bool ok = page.WriteBmp((folder + "/page.bmp").c_str()) &&
                    page.WriteTiff((folder + "/page-g4.tif").c_str(), 1) &&
                    page.WriteTiff((folder + "/page-none.tif").c_str(), 0);
    return ok ? 0 : 1;
}
