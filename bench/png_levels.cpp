// How the PNG writer's compressors compare on a set of pictures: libpng at its defaults (zlib's
// level 6, Z_FILTERED after the five-filter choice), and the same filtered rows compressed by
// zlib's level 6 and by libdeflate's levels 5 to 12. Full-colour rows are filtered as libpng
// chooses (the least sum of the filtered bytes taken as signed); palette and bilevel rows are not
// filtered, as the writer stores them. Prints each picture's bytes and seconds and the totals.
//   png_levels FILE.bmp...   (24-, 8-, 4- or 1-bit BMP files, as orrisvanthel-batch writes them)

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Measures what each compressor makes of the same pictures, in bytes and in seconds. For each
// file, main has ReadBmp fill a Rows, times Libpng on the unfiltered rows, then runs Filtered once
// and hands that one buffer to Zlib and to Libdeflate at each level. Libpng filters within its own
// time and counts a whole file, while the others count a bare zlib stream and the filtering is
// timed apart. Now reads a steady clock, so only differences between two calls mean anything. The
// sums build up in main, and libpng's total is the base of the percentages.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A picture's rows as PNG stores them, before filtering.
struct Rows {
    int width = 0, height = 0, bits = 0;
    size_t bytes = 0;  // per row
    std::vector<uint8_t> data;
};

// Leaves the rows top-down, without padding, and in RGB order for 24 bits. On false r may be half
// filled, so the caller must drop it, as main does by skipping the file.
bool ReadBmp(const char* path, Rows& r)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54)
        return false;
    // BMP numbers are little-endian; building them from bytes gives the same value on a host of
    // either byte order.
    const auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    const uint32_t offset = u32(10);
    r.width = static_cast<int>(u32(18));
    // The height is signed: a positive one means the bottom row comes first in the file, a
    // negative one the top row. The sign is kept here for the row order below, and r.height takes
    // the size alone.
    const int height = static_cast<int>(u32(22));
    r.height = std::abs(height);
    r.bits = b[28];
    if (r.bits != 24 && r.bits != 8 && r.bits != 4 && r.bits != 1)
        return false;
    // BMP pads each row to a multiple of 4 bytes and PNG does not. A 24-bit row 5 pixels wide has
    // 120 bits: the stride is (120 + 31) / 32 * 4 = 16, and r.bytes is 15.
    const size_t stride = (size_t(r.width) * r.bits + 31) / 32 * 4;
    r.bytes = (size_t(r.width) * r.bits + 7) / 8;
    if (offset + stride * r.height > b.size())
        return false;
    r.data.resize(r.bytes * r.height);
    for (int y = 0; y < r.height; ++y) {
        const uint8_t* src = &b[offset + stride * size_t(height > 0 ? r.height - 1 - y : y)];
        uint8_t* dst = &r.data[r.bytes * y];
        if (r.bits != 24) {
            std::copy(src, src + r.bytes, dst);
            continue;
        }
        // BMP stores blue, green, red; PNG wants red first, so the outer two bytes change places.
        for (int x = 0; x < r.width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return true;
}

// PNG's predictor: with p = a + b - c, the three distances are those of p from a, b and c, and
// ties go to a, then b. For a = 10, b = 20, c = 10 they are 10, 0 and 10, so b is chosen.
int Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Predicts from the unfiltered neighbours, with 0 left of the first pixel. out must not be cur,
// because cur[i - bpp] is read again after out[i - bpp] has been written.
void FilterRow(int f, const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out)
{
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0, x = cur[i];
        const int p = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) >> 1 : Paeth(a, b, c);
        // The difference wraps modulo 256, which a decoder undoes by adding: 5 - 10 is stored as
        // 251, and the sum in Filtered counts it as -5, a cost of 5.
        out[i] = static_cast<uint8_t>(x - p);
    }
}

std::vector<uint8_t> Filtered(const Rows& r)
{
    // Three bytes a pixel holds for 24-bit rows only; the other depths keep filter 0, which never
    // uses the left neighbour.
    const size_t n = r.bytes, bpp = 3;
    // Each row takes n + 1 bytes, the first for its filter number. The zero row stands in for the
    // missing row above the first.
    std::vector<uint8_t> out((n + 1) * r.height), zero(n, 0), trial(n);
    for (int y = 0; y < r.height; ++y) {
        const uint8_t* cur = &r.data[n * y];
        const uint8_t* prev = y > 0 ? &r.data[n * (y - 1)] : zero.data();
        uint8_t* row = &out[(n + 1) * y];
        int best = 0;
        if (r.bits == 24) {
            uint64_t smallest = UINT64_MAX;
            for (int f = 0; f < 5; ++f) {
                FilterRow(f, cur, prev, n, bpp, trial.data());
                uint64_t sum = 0;
                for (const uint8_t v : trial)
                    sum += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(v))));
                // Strictly less, so that on a tie the lower filter number stays.
                if (sum < smallest)
                    smallest = sum, best = f;
            }
        }
        row[0] = static_cast<uint8_t>(best);
        // Filtered again because trial holds the last filter tried, not the best one.
        FilterRow(best, cur, prev, n, bpp, row + 1);
    }
    return out;
}

size_t Zlib(const std::vector<uint8_t>& d, bool filtered)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
    // The bound depends on the settings, so it is asked for after deflateInit2. With that much
    // room a single Z_FINISH call can write the whole stream.
    std::vector<uint8_t> out(deflateBound(&s, d.size()));
    s.next_in = const_cast<uint8_t*>(d.data());
    s.avail_in = static_cast<uInt>(d.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    const size_t size = s.total_out;
    deflateEnd(&s);
    return size;
}

size_t Libdeflate(const std::vector<uint8_t>& d, int level)
{
    // The compressor is made and freed within each call, so its setup counts in the time, as
    // zlib's does in Zlib.
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, d.size()));
    const size_t size = libdeflate_zlib_compress(c, d.data(), d.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return size;
}

// Adds up the sizes in Libpng's local counter, reached through the io pointer, and drops the
// bytes, so no disk time is measured.
void Write(png_structp png, png_bytep, png_size_t n)
{
    *static_cast<size_t*>(png_get_io_ptr(png)) += n;
}
void Flush(png_structp) {}

// The whole file libpng writes at its defaults (a grey table for a bilevel picture).
size_t Libpng(const Rows& r)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    size_t size = 0;
    png_set_write_fn(png, &size, Write, Flush);
    const int type = r.bits == 24 ? PNG_COLOR_TYPE_RGB : r.bits == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, r.width, r.height, r.bits == 24 ? 8 : r.bits, type, 0, 0, 0);
    // The entries are all black, as only the table's size matters to the count: 16 colours for 4
    // bits, 256 for 8.
    std::vector<png_color> palette(256);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), 1 << r.bits);
    png_write_info(png, info);
    for (int y = 0; y < r.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&r.data[r.bytes * y]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return size;
}

}  // namespace

int main(int argc, char** argv)
{
    // The totals are indexed by the level itself, so their 13 entries must reach the highest level
    // listed here.
    constexpr int kLevels[] = {5, 6, 7, 8, 9, 10, 12};
    size_t libpngBytes = 0, zlibBytes = 0, bytes[13] = {};
    double libpngTime = 0, zlibTime = 0, filterTime = 0, time[13] = {};
    int count = 0;
    for (int a = 1; a < argc; ++a) {
        Rows r;
        if (!ReadBmp(argv[a], r)) {
            std::fprintf(stderr, "cannot read %s\n", argv[a]);
            continue;
        }
        ++count;
        double t = Now();
        libpngBytes += Libpng(r);
        libpngTime += Now() - t;
        t = Now();
        const std::vector<uint8_t> f = Filtered(r);
        filterTime += Now() - t;
        t = Now();
        zlibBytes += Zlib(f, r.bits == 24);
        zlibTime += Now() - t;
        for (const int level : kLevels) {
            t = Now();
            bytes[level] += Libdeflate(f, level);
            time[level] += Now() - t;
        }
    }
    // The change in percent: 95 bytes against libpng's 100 gives -5.
    const auto against = [&](size_t b) { return 100.0 * (static_cast<double>(b) / static_cast<double>(libpngBytes) - 1); };
    std::printf("%d pictures; bytes (against libpng's defaults), seconds of one core\n", count);
    std::printf("  libpng defaults   %11zu            %6.2f s\n", libpngBytes, libpngTime);
    std::printf("  zlib 6            %11zu (%+6.2f %%) %6.2f s (+ %.2f s filtering)\n", zlibBytes, against(zlibBytes), zlibTime,
                filterTime);
    for (const int level : kLevels)
        std::printf("  libdeflate %-2d     %11zu (%+6.2f %%) %6.2f s\n", level, bytes[level], against(bytes[level]), time[level]);
    return 0;
}
