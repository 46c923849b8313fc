// What each edit costs on a 24-megapixel photo: the same conversion (JPEG to JPEG at quality
// 90, into memory) with no edit and with each one, so the difference is the edit's.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/formats.h"
#include "engine/pipeline.h"
#include "engine/request.h"
#include "engine/settings.h"
#include "engine/writing.h"
#include "photo.h"

namespace {

// The file stays in the temporary folder and is taken as it is when found, so a change to
// MakePhoto, the size or the quality shows only after it is deleted.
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

// Takes a plain function pointer, which the lambdas below convert to because they capture nothing.
void Convert(benchmark::State& state, void (*edit)(CSettings&))
{
    CSettings o;
    o.desFormat = OutputFormatIndex("jpg");
    o.jpgQuality = 90;
    // The edit must come before ConvertModeOf, which reads the finished options; both run ahead of
    // the loop and are not timed.
    edit(o);
    const CConvertMode mode = ConvertModeOf(o);
    for (auto _ : state) {
        // A new target for each pass, so that no output is left over from the one before.
        CMemoryTarget target;
        const CConversionResult r = ConvertPicture(target, BuildFormatCode(o), nullptr, Photo().c_str(), mode);
        // A failed conversion marks the benchmark as an error instead of giving a time for work
        // not done.
        if (!r.Written())
            state.SkipWithError("not written");
    }
}

// The baseline: take its time from another's to get the cost of that edit.
void NoEdit(benchmark::State& state) { Convert(state, [](CSettings&) {}); }
// The photo is 3:2, so 16:9 cannot be met without cutting some of it away.
void Crop16x9(benchmark::State& state) { Convert(state, [](CSettings& o) { o.crop = "16:9"; }); }
void Rotate90(benchmark::State& state) { Convert(state, [](CSettings& o) { o.rotate = 1; }); }
void FlipHorizontal(benchmark::State& state) { Convert(state, [](CSettings& o) { o.flip = 1; }); }
void SharpenMild(benchmark::State& state) { Convert(state, [](CSettings& o) { o.sharpen = "0.75,0.75,0.008"; }); }
void SharpenRadius2(benchmark::State& state) { Convert(state, [](CSettings& o) { o.sharpen = "1,2,0"; }); }
// A 600 x 200 mark with transparency, laid at a fifth of the width; words at 4 % of the height.
const std::string& Mark()
{
    // Unlike the photo, the mark is written again in each process, once, at the first call.
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "orrisvanthel-bench-mark.bmp").string();
        CDib dib;
        MakePhoto(dib, 600, 200, 32);
        dib.WriteBmp(file.c_str());
        return file;
    }();
    return path;
}
// Mark() is called inside the edit, so the file is made before timing starts.
void Watermark(benchmark::State& state) { Convert(state, [](CSettings& o) { o.watermark = Mark(); }); }
void Words(benchmark::State& state) { Convert(state, [](CSettings& o) { o.text = "© {name} {date:%Y}"; }); }

}  // namespace

// Real time also counts waiting for the disk and work on other threads, which the CPU time of the
// benchmark's own thread would leave out.
BENCHMARK(NoEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Crop16x9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FlipHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SharpenMild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SharpenRadius2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Watermark)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Words)->Unit(benchmark::kMillisecond)->UseRealTime();
