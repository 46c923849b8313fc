#include "codecs/avif.h"

#include "codecs/thread_budget.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "codecs/heif_writer.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

int WriteAvifTo(const CDib& image, CSafeFile& file, int quality, int speed, const CEmbedded* embedded,
                ChromaDetail sourceChroma, const CDib* alpha, CDib* spent)
{
    const CHeifEncoding how{
        .compression = heif_compression_AV1,
        .quality = quality,
        .tune =
            [&](heif_encoder* encoder) {
                heif_encoder_set_parameter_integer(encoder, "speed", std::clamp(speed, 0, 9));
                // The cores no other file of the run is using, as every writer takes, but never
                // fewer than two: the encoder codes rows in parallel (and so differently) only
                // with two or more threads, and from two on its bytes are the same whatever the
                // count, so every -j and every machine writes the same file.
                heif_encoder_set_parameter_integer(encoder, "threads", std::clamp(PictureThreads(), 2, 64));
                heif_encoder_set_parameter_string(encoder, "chroma", ChromaFor(quality, sourceChroma));
            },
        .cannotWrite = "the picture cannot be written as AVIF",
        .noEncoder = "no AV1 encoder is installed for libheif",
        .encoderFailed = "the AV1 encoder failed: {1}",
    };
    return WriteHeifTo(image, file, how, embedded, alpha, spent);
}

namespace {

int WriteAvifKind(const CDib& image, IWriteTarget& target, const CWriteRequest& request)
{
    CSafeFile file;
    return OpenTargetFile(target, file) &&
           WriteAvifTo(image, file, static_cast<int>(request.formatCode & 0xFFFF), request.Value(kAvifSpeed),
                       request.kept, request.sourceChroma, request.alpha, request.spent);
}

// Quality 65 (libheif's scale): a default AVIF of a camera's JPEG is a sixth to two thirds of its
// size, with the PSNR avifenc's defaults give (bench/default_quality.sh).
constexpr CFormatOption kAvifOptions[] = {{
    .key = kAvifQuality,
    .flag = false,
    .defaultValue = 65,
    .low = kMinQuality,
    .high = kMaxQuality,
    .what = "AVIF quality",
    .longFlag = "avif-quality",
    .argument = "N",
    .help = "AVIF quality, 25 to 100",
}, {
    .key = kAvifSpeed,
    .flag = false,
    .defaultValue = 6,
    .low = 0,
    .high = 9,
    .what = "AVIF speed",
    .longFlag = "avif-speed",
    .argument = "N",
    .help = "AVIF encoder speed, 0 (slowest, smallest files) to 9",
}};
constexpr COutputKind kAvifKinds[] = {{FMT_AVIF, ColourTarget::FullColour, true, {}, true}};

}  // namespace

const COutputFormat kAvifOutput = {
    .index = 6,
    .name = "AVIF",
    .cliName = "avif",
    .aliases = {},
    .extension = ".avif",
    .logName = "AVIF形式",
    .listed = true,
    .colourModes = false,
    .quality = true,
    .qualityKey = kAvifQuality,
    .alphaByDefault = true,
    .kinds = {FMT_AVIF, FMT_AVIF, FMT_AVIF, FMT_AVIF},
    .compressions = {0, 0, 0, 0},
    .outputKinds = kAvifKinds,
    .write = WriteAvifKind,
    .options = kAvifOptions,
    .unavailable =
        [] {
            return HeifEncoderInstalled(heif_compression_AV1) ? CReason() : CReason("no AV1 encoder is installed for libheif");
        },
};
