// The animation readers (GIF, WebP, APNG): every frame of the input read onto its canvas.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "codecs/apng.h"
#include "codecs/frames.h"
#include "codecs/gif_frames.h"
#include "codecs/webp.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::open(FuzzInputPath(data, size), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The last two values are the input's first bytes and their count: 16, or the whole of a
    // shorter input, so the count never passes what data holds.
    const CSourceFile source{fd, "input", data, size < 16 ? size : 16};
    for (const FrameOpener open : {OpenGifFrames, OpenApngFrames, kWebpModule.openFrames}) {
        std::unique_ptr<IFrameReader> frames;
        const ReadVerdict verdict = open(source, frames);
        const uint8_t* rgba = nullptr;
        int delay = 0;
        // Volatile, so that the reads from each frame below are not optimised away.
        volatile uint32_t sum = verdict == ReadVerdict::Read ? 1 : 0;
        // The test of frames comes first, as an opener may leave it null.
        for (int n = 0; frames && n < 64 && frames->Next(rgba, delay); ++n)
            sum = sum + rgba[0] + static_cast<uint32_t>(delay);
    }
    ::close(fd);
    return 0;
}
