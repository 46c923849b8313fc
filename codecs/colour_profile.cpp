#include "codecs/colour_profile.h"

#include <lcms2.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "codecs/picture_threads.h"
#include "image/bytes.h"
#include "image/dib.h"
#include "image/ifd.h"
#include "image/work_split.h"

namespace {

// Profiles are small; anything claiming more is damaged.
constexpr size_t kLargestProfile = size_t{16} << 20;

// count bytes at offset, or fewer when the file ends.
std::vector<uint8_t> ReadAt(int fd, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDelete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

Profile OpenProfile(const std::string& icc)
{
    return Profile(icc.empty() ? nullptr : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

bool Near(const cmsCIEXYZ* a, const cmsCIEXYZ* b)
{
    return a && b && std::fabs(a->X - b->X) < 0.01 && std::fabs(a->Y - b->Y) < 0.01 && std::fabs(a->Z - b->Z) < 0.01;
}

bool SameCurve(const cmsToneCurve* a, const cmsToneCurve* b)
{
    if (!a || !b)
        return false;
    for (const float x : {0.05f, 0.2f, 0.5f, 0.8f})
        if (std::fabs(cmsEvalToneCurveFloat(a, x) - cmsEvalToneCurveFloat(b, x)) > 0.01f)
            return false;
    return true;
}

}  // namespace

std::string JpegIccProfile(int fd)
{
    // APP2 segments "ICC_PROFILE\0", sequence number, count, data; before the scan.
    std::map<int, std::string> chunks;
    uint64_t at = 2;
    for (int segments = 0; segments < 4096; ++segments) {
        const std::vector<uint8_t> head = ReadAt(fd, at, 4);
        if (head.size() < 4 || head[0] != 0xFF)
            break;
        const uint8_t marker = head[1];
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0xFF) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t length = GetBE16(head.data() + 2);
        if (length < 2)
            break;
        if (marker == 0xE2 && length > 16) {
            const std::vector<uint8_t> data = ReadAt(fd, at + 4, length - 2);
            if (data.size() == length - 2 && std::memcmp(data.data(), "ICC_PROFILE", 12) == 0)
                chunks[data[12]] = std::string(data.begin() + 14, data.end());
        }
        at += 2 + length;
    }
    std::string icc;
    for (const auto& [sequence, chunk] : chunks)
        if (icc.size() + chunk.size() <= kLargestProfile)
            icc += chunk;
    return icc;
}

std::string PngIccProfile(int fd)
{
    uint64_t at = 8;
    for (int chunks = 0; chunks < 100000; ++chunks) {
        const std::vector<uint8_t> head = ReadAt(fd, at, 8);
        if (head.size() < 8)
            return {};
        const uint32_t length = GetBE32(head.data());
        if (std::memcmp(head.data() + 4, "IDAT", 4) == 0 || std::memcmp(head.data() + 4, "IEND", 4) == 0)
            return {};
        if (std::memcmp(head.data() + 4, "iCCP", 4) == 0 && length <= kLargestProfile) {
            const std::vector<uint8_t> data = ReadAt(fd, at + 8, length);
            const auto name = std::find(data.begin(), data.end(), uint8_t{0});
            if (data.size() != length || name == data.end() || name + 2 > data.end() || name[1] != 0)
                return {};
            // The profile, deflated with zlib after the name and the method byte.
            const uint8_t* in = &*name + 2;
            const size_t inSize = static_cast<size_t>(data.data() + data.size() - in);
            std::string icc;
            z_stream z{};
            if (inflateInit(&z) != Z_OK)
                return {};
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(inSize);
            char buffer[16384];
            int status = Z_OK;
            while (status == Z_OK && icc.size() <= kLargestProfile) {
                z.next_out = reinterpret_cast<Bytef*>(buffer);
                z.avail_out = sizeof buffer;
                status = inflate(&z, Z_NO_FLUSH);
                icc.append(buffer, sizeof buffer - z.avail_out);
            }
            inflateEnd(&z);
            return status == Z_STREAM_END ? icc : std::string();
        }
        at += 12 + uint64_t{length};
    }
    return {};
}

std::string TiffIccProfile(int fd)
{
    const std::vector<uint8_t> header = ReadAt(fd, 0, 8);
    if (header.size() < 8 || (header[0] != 'I' && header[0] != 'M'))
        return {};
    const bool big = header[0] == 'M';
    const uint32_t ifd = IfdOrder32(header.data() + 4, big);
    const std::vector<uint8_t> countBytes = ReadAt(fd, ifd, 2);
    if (countBytes.size() < 2)
        return {};
    const size_t count = std::min<size_t>(IfdOrder16(countBytes.data(), big), 4096);
    const std::vector<uint8_t> entries = ReadAt(fd, uint64_t{ifd} + 2, 12 * count);
    std::string icc;
    ForEachIfdEntry(entries.data(), entries.size() / 12, big, [&](const CIfdEntry& e) {
        if (e.tag != 34675)
            return true;
        if (e.count > 4 && e.count <= kLargestProfile) {
            const std::vector<uint8_t> data = ReadAt(fd, IfdOrder32(e.value, big), e.count);
            if (data.size() == e.count)
                icc.assign(data.begin(), data.end());
        }
        return false;
    });
    return icc;
}

std::string WebpIccProfile(int fd)
{
    const std::vector<uint8_t> header = ReadAt(fd, 0, 12);
    if (header.size() < 12 || std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "WEBP", 4) != 0)
        return {};
    uint64_t at = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        const std::vector<uint8_t> head = ReadAt(fd, at, 8);
        if (head.size() < 8)
            return {};
        const uint32_t size = GetLE32(head.data() + 4);
        if (std::memcmp(head.data(), "ICCP", 4) == 0) {
            if (size > kLargestProfile)
                return {};
            const std::vector<uint8_t> data = ReadAt(fd, at + 8, size);
            return data.size() == size ? std::string(data.begin(), data.end()) : std::string();
        }
        // The profile comes before the picture's data.
        if (std::memcmp(head.data(), "VP8 ", 4) == 0 || std::memcmp(head.data(), "VP8L", 4) == 0)
            return {};
        at += 8 + uint64_t{size} + (size & 1);
    }
    return {};
}

bool IsSrgbProfile(const std::string& icc)
{
    const Profile profile = OpenProfile(icc);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData)
        return true;
    const Profile srgb(cmsCreate_sRGBProfile());
    for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
        if (!Near(static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), tag)),
                  static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), tag))))
            return false;
    for (const cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
        if (!SameCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), tag)),
                       static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), tag))))
            return false;
    return true;
}

bool ConvertToSrgb(CDib& image, const std::string& icc)
{
    const Profile from = OpenProfile(icc);
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!from || !srgb || cmsGetColorSpace(from.get()) != cmsSigRgbData)
        return false;
    const std::unique_ptr<void, TransformDelete> transform(
        cmsCreateTransform(from.get(), TYPE_BGR_8, srgb.get(), TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION));
    if (!transform)
        return false;
    if (image.GetBitCount() <= 8) {
        RGBQUAD* table = image.GetPalette();
        for (int i = 0; table && i < (1 << image.GetBitCount()); ++i) {
            uint8_t bgr[3] = {table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
            cmsDoTransform(transform.get(), bgr, bgr, 1);
            table[i] = {bgr[0], bgr[1], bgr[2], table[i].rgbReserved};
        }
        return true;
    }
    if (image.GetBitCount() != 24)
        return false;
    // Bands of rows on every core the picture threads may use; a transform is shared safely.
    const int height = image.GetHeight(), width = image.GetWidth();
    constexpr int kBand = 64;
    SplitWork((height + kBand - 1) / kBand, std::max(1, PictureThreads()), [&](int band) {
        for (int y = band * kBand; y < std::min(height, (band + 1) * kBand); ++y)
            cmsDoTransform(transform.get(), image.GetRowPtr(y), image.GetRowPtr(y), static_cast<cmsUInt32Number>(width));
    });
    return true;
}
