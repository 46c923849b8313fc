// BMP files with the 40-byte info header, uncompressed. The image already keeps its picture in
// this layout, so reading is header, table and one block of rows, and writing is the reverse.

#include <array>

#include "image/bytes.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

// Colour-table bytes that follow the info header, or -1 for a table the depth cannot hold.
int64_t ColorTableBytes(int bitCount, uint32_t colorsUsed)
{
    const uint32_t entries = static_cast<uint32_t>(DibTableEntries(bitCount));
    if (bitCount == 1)
        return 8;  // both entries, whatever the colours-used field says
    if (entries == 0)
        return 0;
    if (colorsUsed > entries)
        return -1;
    return 4 * static_cast<int64_t>(colorsUsed ? colorsUsed : entries);
}

int EndsEarly()
{
    NoteFailure(FailureStage::Read, FailureKind::Damaged, "the file ends early");
    return 0;
}

}  // namespace

int CDib::ReadBmp(const char* path)
{
    std::array<uint8_t, kFileHeaderSize> fileHeader{};
    std::array<uint8_t, kInfoHeaderSize + 256 * 4> info{};

    CSafeFile file;
    if (!file.OpenRead(path))
        return 0;
    if (!file.ReadExact(fileHeader.data(), kFileHeaderSize) || !file.ReadExact(info.data(), kInfoHeaderSize))
        return EndsEarly();

    // Only what this reader copies row for row: the 40-byte header, no compression, no more
    // colours than the depth holds. Everything else goes to the system picture loader.
    if (GetLE32(info.data() + kBiSize) != kInfoHeaderSize || GetLE32(info.data() + kBiCompression) != 0) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "not a BMP file this reader takes");
        return 0;
    }
    const int bitCount = GetLE16(info.data() + kBiBitCount);
    const int64_t tableBytes = ColorTableBytes(bitCount, GetLE32(info.data() + kBiClrUsed));
    if (tableBytes < 0)
        return 0;
    if (tableBytes > 0 && !file.ReadExact(info.data() + kInfoHeaderSize, static_cast<size_t>(tableBytes)))
        return EndsEarly();

    // From here on the earlier picture is gone, as creating from the headers empties the image
    // first. A file too short for the pixels it declares is refused before their memory is had.
    Destroy();
    const int64_t width = GetLE32s(info.data() + kBiWidth);
    const int64_t height = GetLE32s(info.data() + kBiHeight);
    const uint32_t pixelOffset = GetLE32(fileHeader.data() + kBfOffBits);
    int64_t fileLength = 0;
    if (width < 1 || height < 1 || !file.SeekTo(0, 2, &fileLength))
        return 0;
    const int64_t stride = DibStride(width, bitCount);
    if (stride > fileLength / height)
        return EndsEarly();
    const int64_t pixelBytes = stride * height;
    if (pixelOffset > fileLength - pixelBytes)
        return EndsEarly();

    // A 1-bit table always has its two entries; a colours-used field that says otherwise would
    // make other readers look for entries that are not there, so it goes back to 0 (all).
    if (bitCount == 1 && GetLE32(info.data() + kBiClrUsed) != 2)
        PutLE32(info.data() + kBiClrUsed, 0);
    if (!CreateFromHeader(fileHeader.data(), info.data()))
        return 0;
    // Rows are bottom-up in the file and in memory alike: one read fills them all.
    if (!file.SeekTo(pixelOffset, 0) ||
        !file.ReadExact(GetBits(), static_cast<size_t>(GetStride()) * static_cast<size_t>(height))) {
        Destroy();
        return EndsEarly();
    }
    file.Close();
    return 1;
}

int CDib::WriteBmp(CSafeFile& file) const
{
    const size_t headerBytes = DibHeaderBlockSize(GetBitCount());
    return GetFileHeader() && GetBits() && GetBitmapHandle() && headerBytes != 0 &&
           file.WriteAll(GetFileHeader(), headerBytes) && file.WriteAll(GetBits(), GetBitmapHandle()->Size());
}

int CDib::WriteBmp(const char* path) const
{
    if (!GetFileHeader() || !GetBits() || !GetBitmapHandle())
        return 0;
    CSafeFile file;
    if (!file.OpenCreate(path))
        return 0;
    const bool written = WriteBmp(file);
    file.Close();
    if (!written) {
        RemoveFile(path);
        return 0;
    }
    return 1;
}
