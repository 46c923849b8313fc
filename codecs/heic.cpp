#include "codecs/heic.h"

#include <libheif/heif.h>

#include <algorithm>

#include "codecs/heif_writer.h"
#include "io/file.h"

namespace {

// x265's presets from the slowest to the fastest, as the speed 0 to 9 names them.
constexpr const char* kPresets[] = {"placebo", "veryslow", "slower", "slow",     "medium",
                                    "fast",    "faster",   "veryfast", "superfast", "ultrafast"};

int WriteHeicKind(const CDib& image, IWriteTarget& target, const CWriteRequest& request)
{
    const int quality = static_cast<int>(request.formatCode & 0xFFFF);
    const int speed = std::clamp(request.Value(kHeicSpeed), 0, 9);
    const ChromaDetail sourceChroma = request.sourceChroma;
    const CHeifEncoding how{
        .compression = heif_compression_HEVC,
        .quality = quality,
        .tune =
            [&](heif_encoder* encoder) {
                heif_encoder_set_parameter_string(encoder, "preset", kPresets[speed]);
                heif_encoder_set_parameter_string(encoder, "chroma", ChromaFor(quality, sourceChroma));
            },
        .cannotWrite = "the picture cannot be written as HEIC",
        .noEncoder = "no HEVC encoder is installed for libheif (libheif-plugin-x265)",
        .encoderFailed = "the HEVC encoder failed: {1}",
    };
    CSafeFile file;
    return OpenTargetFile(target, file) && WriteHeifTo(image, file, how, request.kept, request.alpha, request.spent);
}

// Quality 50, libheif's own default for HEVC.
constexpr CFormatOption kHeicOptions[] = {{
    .key = kHeicQuality,
    .flag = false,
    .defaultValue = 50,
    .low = kMinQuality,
    .high = kMaxQuality,
    .what = "HEIC quality",
    .longFlag = "heic-quality",
    .argument = "N",
    .help = "HEIC quality, 25 to 100",
}, {
    .key = kHeicSpeed,
    .flag = false,
    .defaultValue = 4,
    .low = 0,
    .high = 9,
    .what = "HEIC speed",
    .longFlag = "heic-speed",
    .argument = "N",
    .help = "HEIC encoder speed, 0 (slowest, smallest files) to 9 (x265's presets; 4 is its medium)",
}};
constexpr COutputKind kHeicKinds[] = {{FMT_HEIC, ColourTarget::FullColour, true, {}, true}};

}  // namespace

CReason HeicUnavailable()
{
    return HeifEncoderInstalled(heif_compression_HEVC)
               ? CReason()
               : CReason("no HEVC encoder is installed for libheif (libheif-plugin-x265)");
}

const COutputFormat kHeicOutput = {
    .index = 8,
    .name = "HEIC",
    .cliName = "heic",
    .aliases = {},
    .extension = ".heic",
    .logName = "HEIC形式",
    .listed = true,
    .colourModes = false,
    .quality = true,
    .qualityKey = kHeicQuality,
    .alphaByDefault = true,
    .kinds = {FMT_HEIC, FMT_HEIC, FMT_HEIC, FMT_HEIC},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kHeicKinds,
    .write = WriteHeicKind,
    .options = kHeicOptions,
    .unavailable = HeicUnavailable,
};

const CFormatModule kHeicModule = {
    .name = "heic",
    .recognises = nullptr,
    .extensions = {},
    .nameExtensions = {},
    .readsAnyName = false,
    .read = nullptr,
    .output = &kHeicOutput,
};
