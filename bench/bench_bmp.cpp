// BMP reading and writing of a photo-sized 24-bit image through the page cache.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "image/dib.h"

namespace {

// The process id keeps two runs at once from writing over each other's file.
std::string TempPath() { return "/tmp/orrisvanthel-bench-" + std::to_string(getpid()) + ".bmp"; }

void BM_WriteBmp24(benchmark::State& state)
{
    CDib dib;
    dib.Create(4000, 3000, 24, 0, nullptr);
    const std::string path = TempPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(dib.WriteBmp(path.c_str()));
    std::remove(path.c_str());
    // Counts the pixel rows by their stride; the file's headers are left out.
    state.SetBytesProcessed(state.iterations() * int64_t{dib.GetStride()} * 3000);
}
BENCHMARK(BM_WriteBmp24)->Unit(benchmark::kMillisecond);

void BM_ReadBmp24(benchmark::State& state)
{
    CDib dib;
    dib.Create(4000, 3000, 24, 0, nullptr);
    const std::string path = TempPath();
    // Written before the loop, so only reading is timed.
    dib.WriteBmp(path.c_str());
    for (auto _ : state) {
        // A new CDib each time makes its construction and release part of the time.
        CDib back;
        benchmark::DoNotOptimize(back.ReadBmp(path.c_str()));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * int64_t{dib.GetStride()} * 3000);
}
BENCHMARK(BM_ReadBmp24)->Unit(benchmark::kMillisecond);

}  // namespace
