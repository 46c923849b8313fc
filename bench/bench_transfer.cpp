// Pixel transfers and quantization on a 4000 x 3000 photo-like image.

#include <benchmark/benchmark.h>

#include "image/dib.h"
#include "image/quantize.h"
#include "photo.h"

namespace {

const CDib& Photo()
{
    static CDib photo;
    // Made once, for whichever benchmark asks first; the loops below only read it.
    if (!photo.GetBits())
        MakePhoto(photo, 4000, 3000);
    return photo;
}

void Stretch24(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const CDib& src = Photo();
    CDib dst;
    // Created outside the loop, so the transfer is timed without the allocation.
    dst.Create(w, h, 24, 0, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(dst.StretchFrom(0, 0, w, h, src, 0, 0, 4000, 3000));
    // Counts destination pixels: 640 x 480 is 0.3072 million a pass and 8000 x 6000 is 48 million.
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
// One size shrinks the source by 6.25 each way, the other doubles it.
BENCHMARK(Stretch24)->Args({640, 480})->Args({8000, 6000})->Unit(benchmark::kMillisecond);

void CopyTo1Bit(benchmark::State& state)
{
    const CDib& src = Photo();
    CDib dst;
    dst.Create(4000, 3000, 1, 0, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(dst.CopyFrom(0, 0, 4000, 3000, src, 0, 0));
    state.counters["Mpixel/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(CopyTo1Bit)->Unit(benchmark::kMillisecond);

void Copy4To8(benchmark::State& state)
{
    CDib src, dst;
    src.Create(4000, 3000, 4, 0, nullptr);
    const size_t size = static_cast<size_t>(src.GetStride()) * 3000;
    // Fills both pixels of each byte without a random generator: 37 is odd, so 256 bytes in a row
    // within a 2048-byte block take different values, and the shifted term moves the pattern on
    // from block to block.
    for (size_t i = 0; i < size; ++i)
        src.GetBits()[i] = static_cast<uint8_t>(i * 37 + (i >> 11));
    dst.Create(4000, 3000, 8, 0, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(dst.CopyFrom(0, 0, 4000, 3000, src, 0, 0));
    state.counters["Mpixel/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(Copy4To8)->Unit(benchmark::kMillisecond);

void Quantize256(benchmark::State& state)
{
    const CDib& src = Photo();
    for (auto _ : state) {
        // dst is new in each pass, so its setting up and release count in the time.
        CDib dst;
        benchmark::DoNotOptimize(QuantizeDib(&dst, &src, 256, nullptr));
    }
}
BENCHMARK(Quantize256)->Unit(benchmark::kMillisecond);

}  // namespace
