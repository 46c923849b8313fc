// Group 4 and PackBits on an A4 page at 300 dpi, beside libtiff's tiffcp doing the same work.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef HAVE_LIBTIFF
#include <tiffio.h>
#endif

#include "image/dib.h"
#include "io/file.h"
#include "page.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

namespace {

const CDib& Page()
{
    static CDib page;
    // Made on the first use and kept for the whole run, so the benchmarks work on the same page.
    if (!page.GetBits())
        MakeTextPage(page);
    return page;
}

std::string Temp(const char* name) { return "/tmp/orrisvanthel-bench-" + std::to_string(getpid()) + name; }

// Files for the runs: the page uncompressed and as Group 4, written once.
struct Files {
    std::string none = Temp("-none.tif"), g4 = Temp("-g4.tif"), out = Temp("-out.tif");
    // The member initialisers set the names before this body runs, so the paths are ready for the
    // two writes.
    Files()
    {
        Page().WriteTiff(none.c_str(), TIFF_COMP_NONE);
        Page().WriteTiff(g4.c_str(), TIFF_COMP_G4);
    }
    // Runs at program exit, because the object is a static of TheFiles; out is removed too,
    // whichever benchmark wrote it last.
    ~Files()
    {
        std::remove(none.c_str());
        std::remove(g4.c_str());
        std::remove(out.c_str());
    }
};
Files& TheFiles()
{
    static Files files;
    return files;
}

void G4Encode(benchmark::State& state)
{
    // Called before the loop so that the first use, which makes the page and writes both files, is
    // not timed.
    const Files& f = TheFiles();
    for (auto _ : state)
        benchmark::DoNotOptimize(Page().WriteTiff(f.out.c_str(), TIFF_COMP_G4));
}
BENCHMARK(G4Encode)->Unit(benchmark::kMillisecond);

void G4Decode(benchmark::State& state)
{
    const Files& f = TheFiles();
    for (auto _ : state) {
        CDib dib;
        benchmark::DoNotOptimize(ReadTiff(&dib, f.g4.c_str(), 1));
    }
}
BENCHMARK(G4Decode)->Unit(benchmark::kMillisecond);

void PackBitsEncode(benchmark::State& state)
{
    const Files& f = TheFiles();
    for (auto _ : state)
        benchmark::DoNotOptimize(Page().WriteTiff(f.out.c_str(), TIFF_COMP_PACKBITS));
}
BENCHMARK(PackBitsEncode)->Unit(benchmark::kMillisecond);

// libtiff's tiffcp as a whole process (its start-up included, about a millisecond).
void Tiffcp(benchmark::State& state, const char* compression, bool fromG4)
{
    const Files& f = TheFiles();
    // For the encoder this reads as tiffcp -c g4 with the uncompressed file and the output file in
    // single quotes; the redirections keep its messages out of the benchmark's table.
    const std::string command =
        std::string("tiffcp -c ") + compression + " '" + (fromG4 ? f.g4 : f.none) + "' '" + f.out + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("tiffcp failed");
}
// Real time, because the work is done in a child process whose CPU time this process's clock
// leaves out.
BENCHMARK_CAPTURE(Tiffcp, libtiff_g4_encode, "g4", false)->Unit(benchmark::kMillisecond)->UseRealTime();
// Decoding means reading the Group 4 file and writing it uncompressed, so the writing is part of
// the figure.
BENCHMARK_CAPTURE(Tiffcp, libtiff_g4_decode, "none", true)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same reading and writing with no compression on either side, a base to compare the other
// three with.
BENCHMARK_CAPTURE(Tiffcp, libtiff_copy_uncompressed, "none", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Tiffcp, libtiff_packbits_encode, "packbits", false)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef HAVE_LIBTIFF
// The same decoding and encoding by libtiff, in this process: reading the G4 page into memory,
// and writing the uncompressed page's rows as a G4 file.
void LibtiffG4Decode(benchmark::State& state)
{
    const Files& f = TheFiles();
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(f.g4.c_str(), "r");
        uint32_t height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint8_t> page(static_cast<size_t>(TIFFScanlineSize(tif)) * height);
        const tstrip_t strips = TIFFNumberOfStrips(tif);
        size_t at = 0;
        for (tstrip_t s = 0; s < strips; ++s) {
            // -1 asks for the whole strip, whatever its size; the returned byte count places the
            // next strip right behind it.
            const tmsize_t n = TIFFReadEncodedStrip(tif, s, page.data() + at, -1);
            at += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(page.data());
        TIFFClose(tif);
    }
}
BENCHMARK(LibtiffG4Decode)->Unit(benchmark::kMillisecond);

void LibtiffG4Encode(benchmark::State& state)
{
    const Files& f = TheFiles();
    const CDib& page = Page();
    const int width = page.GetWidth(), height = page.GetHeight();
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(f.out.c_str(), "w");
        // The tags come before the first row, as libtiff needs the layout to size and code the
        // strips.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // 128 rows a strip cuts the 3508-row page into 28 strips, the last of 52 rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 128);
        for (int y = 0; y < height; ++y)
            TIFFWriteScanline(tif, page.GetRowPtr(y), static_cast<uint32_t>(y), 0);
        // Closing writes out the last strip and the directory, so it belongs inside the timed
        // loop.
        TIFFClose(tif);
    }
}
BENCHMARK(LibtiffG4Encode)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
