/*
 * Decides from declared dimensions alone whether a picture is worth allocating. DibSizeFits holds
 * the image against the size limit and notes Refused; the JPEG and canvas checks call it first,
 * then, like the PNG check, compare the size with what the data could carry and note Damaged
 * through TooLarge.
 */
#include "codecs/size_bounds.h"

#include <algorithm>
#include <string>

#include "image/dib.h"
#include "io/failure.h"

namespace {

// Returns false so that a check can note and refuse in one expression.
bool TooLarge(uint32_t width, uint32_t height)
{
    NoteFailure(FailureStage::Read, FailureKind::Damaged,
                {"the header declares {1} x {2} pixels, far more than the file holds",
                 {std::to_string(width), std::to_string(height)}});
    return false;
}

}  // namespace

bool DibSizeFits(int64_t width, int64_t height, int bitCount)
{
    if (width < 1 || height < 1)
        return false;
    // Dividing the limit by the height first keeps stride * height from overflowing.
    const int64_t stride = DibStride(width, bitCount);
    if (stride <= static_cast<int64_t>(kMaxDibBytes) / height &&
        static_cast<uint64_t>(stride * height) + DibHeaderBlockSize(bitCount) <= kMaxDibBytes)
        return true;
    NoteFailure(FailureStage::Read, FailureKind::Refused,
                {"the picture is too large ({1} x {2})", {std::to_string(width), std::to_string(height)}});
    return false;
}

bool JpegSizeFits(uint32_t width, uint32_t height, int64_t fileBytes)
{
    if (!DibSizeFits(width, height))
        return false;
    // Partial blocks count whole: 1000 x 1000 is 125 * 125 = 15625 blocks, needing 1954 bytes.
    const uint64_t blocks = ((uint64_t{width} + 7) / 8) * ((uint64_t{height} + 7) / 8);
    return blocks <= 8 * static_cast<uint64_t>(fileBytes) ? true : TooLarge(width, height);
}

bool CanvasFits(int64_t width, int64_t height, int64_t paintedPixels)
{
    if (!DibSizeFits(width, height))
        return false;
    // The clamp keeps 4 * painted within 64 bits.
    const int64_t painted = std::clamp<int64_t>(paintedPixels, 0, INT64_MAX / 4);
    return width * height <= std::max(kFreeCanvasPixels, 4 * painted)
               ? true
               : TooLarge(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

bool PngSizeFits(uint32_t width, uint32_t height, int bitsPerPixel, int64_t fileBytes)
{
    const uint64_t rowBytes = 1 + (uint64_t{width} * static_cast<uint64_t>(bitsPerPixel) + 7) / 8;
    const uint64_t filtered = rowBytes * height;
    return filtered <= 1032 * static_cast<uint64_t>(fileBytes) + 65536 ? true : TooLarge(width, height);
}
