// How long the window's preview takes after a setting changes, on a 24-megapixel photo: the
// source shown and the output made in memory and read back, at a few everyday settings. The
// window waits 250 ms after the last change before it asks, so the delay a user sees is that
// plus one of these.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/formats.h"
#include "engine/presets.h"
#include "engine/preview.h"
#include "engine/settings.h"
#include "photo.h"

namespace {

const std::string& Photo()
{
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "orrisvanthel-bench-24mp.jpg").string();
        if (!std::filesystem::exists(file)) {
            CDib dib;
            MakePhoto(dib, 6000, 4000);
            dib.WriteJpeg(file.c_str(), 90, 0);
        }
        return file;
    }();
    return path;
}

void Preview(benchmark::State& state, const CSettings& options)
{
    const std::string& source = Photo();
    for (auto _ : state) {
        const CPreview preview = MakePreview(options, source, 512);
        if (!preview.made)
            state.SkipWithError("no preview");
        benchmark::DoNotOptimize(preview.output.bytes);
    }
}

CSettings Settings(const char* format, bool web)
{
    CSettings o;
    o.desFormat = OutputFormatIndex(format);
    if (web)
        ApplyPreset("", "web", o);
    return o;
}

void JpegWholeSize(benchmark::State& state) { Preview(state, Settings("jpg", false)); }
void PngWholeSize(benchmark::State& state) { Preview(state, Settings("png", false)); }
void WebPreset(benchmark::State& state) { Preview(state, Settings("webp", true)); }

}  // namespace

BENCHMARK(JpegWholeSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PngWholeSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebPreset)->Unit(benchmark::kMillisecond)->UseRealTime();
