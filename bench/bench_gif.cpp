// The GIF coder on a 4000 x 3000 8-bit photo-like image: into memory, and through a file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "codecs/gif.h"
#include "image/dib.h"
#include "image/quantize.h"
#include "photo.h"

namespace {

const CDib& Indexed()
{
    static CDib indexed;
    // GetBits serves as the mark that the picture exists, so it is made and quantized on the first
    // call and shared by both benchmarks.
    if (!indexed.GetBits()) {
        CDib photo;
        MakePhoto(photo, 4000, 3000);
        QuantizeDib(&indexed, &photo, 256, nullptr);
    }
    return indexed;
}

int16_t Pixel8(uint32_t x, uint32_t y, const void* dib)
{
    return CDib::GetPixelIndex8(x, y, static_cast<const CDib*>(dib));
}

void LzwEncodeToMemory(benchmark::State& state)
{
    const CDib& dib = Indexed();
    std::vector<uint8_t> out;
    // Reserves 16 MiB up front, and clear keeps the capacity, so the vector does not grow within
    // the timed loop unless the output passes that size.
    out.reserve(16 << 20);
    for (auto _ : state) {
        out.clear();
        CLzwEncoder encoder;
        encoder.SetPixelSource(Pixel8, &dib);
        // The lambda captures nothing; the vector reaches it as c, from SetOutput's last argument.
        encoder.SetOutput(
            [](const uint8_t* b, size_t n, void* c) {
                auto* v = static_cast<std::vector<uint8_t>*>(c);
                v->insert(v->end(), b, b + n);
                return 1;
            },
            &out);
        benchmark::DoNotOptimize(encoder.Encode(8, 4000, 3000));
    }
    // 4000 x 3000 is 12 million pixels a pass; kIsRate divides the total by the measured time.
    state.counters["Mpixel/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
    // The size from the last pass, as each pass clears the vector first.
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(LzwEncodeToMemory)->Unit(benchmark::kMillisecond);

void WriteGifFile(benchmark::State& state)
{
    const CDib& dib = Indexed();
    const std::string path = "/tmp/orrisvanthel-bench-" + std::to_string(getpid()) + ".gif";
    // Every pass writes to the same path; the removal waits until the timing is over.
    for (auto _ : state)
        benchmark::DoNotOptimize(dib.WriteGif(path.c_str()));
    std::remove(path.c_str());
    state.counters["Mpixel/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(WriteGifFile)->Unit(benchmark::kMillisecond);

}  // namespace
