#include "engine/run_budgets.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "engine/paths.h"
#include "io/memory_limit.h"

size_t KeptBytesBudget()
{
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t free = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    return static_cast<size_t>(std::min<uint64_t>(free / 4, uint64_t{256} << 20));
}

uint64_t MemoryBudget()
{
    uint64_t budget = UINT64_MAX;
    if (FILE* info = std::fopen("/proc/meminfo", "re")) {
        char line[128];
        unsigned long long kb = 0;
        while (std::fgets(line, sizeof line, info))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                budget = std::min<uint64_t>(budget, uint64_t{kb} * 1024 / 2);
        std::fclose(info);
    }
    if (const uint64_t limit = CgroupMemoryLimit(); limit != UINT64_MAX)
        budget = std::min<uint64_t>(budget, limit / 2);
    rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        budget = std::min<uint64_t>(budget, uint64_t{space.rlim_cur} / 2);
    return budget;
}

// What converting a file of that many bytes may take at its peak, from the bytes alone: a
// compressed picture (JPEG, PNG, WebP, HEIF, JPEG XL, GIF) decodes to about ten times its file
// and its decoder and writer want as much again; an uncompressed one (BMP, TIFF, PNM) to about
// its file. Never less than a small picture's share.
uint64_t PeakBytesOf(const std::string& source, uint64_t fileBytes)
{
    constexpr uint64_t kLeast = uint64_t{32} << 20;
    const std::string ext = SplitPath(source).ext;
    std::string lower;
    for (const char c : ext)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool raw = lower == ".bmp" || lower == ".tif" || lower == ".tiff" || lower == ".ppm" || lower == ".pgm" ||
                     lower == ".pbm" || lower == ".pnm";
    return std::max(kLeast, fileBytes * (raw ? 3 : 12));
}

int OpenFileLimit()
{
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
}

