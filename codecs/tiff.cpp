#include "codecs/tiff.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/metadata.h"
#include "codecs/tiff_library.h"
#include "io/file.h"
#include "tiff/tiff_file.h"
#include "tiff/tiff_reader.h"
#include "tiff/tiff_writer.h"

namespace {

bool LooksLikeTiff(const uint8_t* head, size_t size)
{
    return size >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42));
}

// The directories that are pages, 1-based: a reduced copy of another page (a thumbnail, a
// preview) is none.
std::vector<int> PageDirectories(CTiffFile& tiff)
{
    std::vector<int> pages;
    for (int n = 1; n <= tiff.PageCount(); ++n) {
        CTiffTagMap map;
        if (!map.ReadIfd(tiff, n))
            break;
        const bool reduced = (map.Find(kTagNewSubfileType) && (map.GetScalar(kTagNewSubfileType) & 1)) ||
                             (map.Find(kTagSubfileType) && map.GetScalar(kTagSubfileType) == 2);
        if (!reduced || n == 1)
            pages.push_back(n);
    }
    return pages;
}

int CountTiffPages(const CSourceFile& source)
{
    CTiffFile tiff;
    if (!tiff.OpenRead(source.fd))
        return CountTiffPagesThroughLibrary(source);
    return tiff.PageCount() <= 1 ? 1 : std::max<int>(1, static_cast<int>(PageDirectories(tiff).size()));
}

// The page's directory, read once, gives the orientation, the profile and the metadata; its
// strips the pixels.
ReadVerdict ReadTiffSource(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    CTiffFile tiff;
    CTiffTagMap map;
    // One directory is one page, told without reading it again.
    const bool walked = tiff.OpenRead(source.fd);
    std::vector<int> pages = walked && tiff.PageCount() > 1 ? PageDirectories(tiff) : std::vector<int>{};
    if (pages.empty())
        pages = {1};
    if (walked && static_cast<size_t>(request.page) > pages.size()) {
        NoteFailure(FailureStage::Read, FailureKind::Damaged, {"the TIFF has no page {1}", {std::to_string(request.page)}});
        return ReadVerdict::Damaged;
    }
    // A TIFF whose directories the program's own reader does not take may still be libtiff's.
    if (!walked || !map.ReadIfd(tiff, pages[static_cast<size_t>(std::max(1, request.page)) - 1])) {
        if (!request.pixels || !LooksLikeTiff(source.head, source.headSize))
            return ReadVerdict::NotThisFormat;
        ClearFailure();
        picture.pages = CountTiffPagesThroughLibrary(source);
        return ReadTiffThroughLibrary(source, request, picture);
    }
    picture.pages = static_cast<int>(pages.size());
    const uint32_t orientation = map.GetScalar(kTagOrientation);
    picture.orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    if (request.readsProfiles)
        if (const CIfdField* icc = FindField(map.Fields(), kTagIccProfile); icc && icc->value.size() > 4)
            picture.icc = icc->value;
    const int fd = source.fd;
    picture.metadata = TiffPageMetadata(
        map.Fields(), [fd](uint64_t at, size_t count) { return ReadBytesAt(fd, at, count); },
        tiff.ByteOrder() == kTiffBigEndian);
    if (!request.pixels)
        return ReadVerdict::NotThisFormat;
    if (request.admits && !request.admits(map.GetImageWidth(), map.GetImageLength()))
        return ReadVerdict::TooLarge;
    // What the program's own reader does not read, libtiff does, or it is refused for what it
    // is: the picture service would take some of it for another kind of picture.
    const ReadVerdict own = ReadTiffPage(*picture.pixels, tiff, map);
    if (own != ReadVerdict::NotThisFormat)
        return own;
    ClearFailure();
    return ReadTiffThroughLibrary(source, request, picture);
}

// What a new page carries of what the output keeps: the profile only on colour pages, as a
// bilevel page's values are not RGB.
CTiffExtras TiffExtrasOf(const CDib& o, const CEmbedded& kept)
{
    CTiffExtras extras;
    if (o.GetBitCount() > 1)
        extras.icc = kept.icc;
    const CKeptMetadata metadata = MetadataForOutput(kept, o.GetWidth(), o.GetHeight());
    extras.xmp = metadata.xmp;
    extras.dpiX = kept.metadata.dpiX;
    extras.dpiY = kept.metadata.dpiY;
    extras.exif = ExifFieldsForOutput(kept.metadata.exif, {o.GetWidth(), o.GetHeight(), kept.turnedUpright,
                                                           kept.withoutLocation});
    return extras;
}

// The TIFF writer takes the low 16 bits as its mode word. Indexed pages have no Group 4: that
// compression byte writes an uncompressed page; full colour has only uncompressed pages. A page
// added to an existing file is written in place, without what the output keeps.
int WriteTiffKind(const CDib& image, IWriteTarget& target, const CWriteRequest& request)
{
    uint32_t fc = request.formatCode;
    if ((fc & 0xFFFF0000) == FMT_TIFF_INDEXED && (fc & 0xFF) == TIFF_COMP_G4)
        fc &= 0xFFFFFF00;
    else if ((fc & 0xFFFF0000) == FMT_TIFF_FULLCOLOR)
        fc &= 0xFFFFFF00;
    if (fc & TIFF_APPEND_PAGE) {
        const char* path = target.AppendPath();
        return path ? (WriteTiffFile(path, image, fc, 128) ? 1 : 0) : 0;
    }
    CSafeFile file;
    // A further page of a source goes after the pages the target's file already holds.
    if (request.addsPage) {
        CTiffExtras extras;
        extras.alpha = request.alpha;
        return OpenTargetFile(target, file) && AppendTiffPageTo(image, file, fc, &extras);
    }
    CTiffExtras extras = request.kept ? TiffExtrasOf(image, *request.kept) : CTiffExtras{};
    extras.alpha = request.alpha;
    return OpenTargetFile(target, file) &&
           WriteTiffTo(image, file, fc, request.kept || request.alpha ? &extras : nullptr);
}

// As is, the compression chooses: uncompressed pages as they are (16 and 32 bits as 24), Group 4
// bilevel, PackBits 8 bits or fewer.
constexpr ColourTarget kAsIsByCompression[] = {ColourTarget::AsIsStorable, ColourTarget::Bilevel,
                                               ColourTarget::PackBitsAsIs};
constexpr COutputKind kTiffKinds[] = {
    {FMT_TIFF_ASIS, ColourTarget::AsIsStorable, true, kAsIsByCompression, true},
    {FMT_TIFF_BILEVEL, ColourTarget::Bilevel, false},
    {FMT_TIFF_INDEXED, ColourTarget::Indexed, true},
    {FMT_TIFF_FULLCOLOR, ColourTarget::FullColour, true, {}, true},
};
constexpr unsigned kAllowEvery = kAllowBaseline | kAllowGroup4 | kAllowPackBits;
// Full colour has uncompressed pages only, and indexed pages have no Group 4.
constexpr const char* kTiffAliases[] = {"tiff"};
constexpr COutputFormat kTiffOutput = {
    .index = 3,
    .name = "TIFF",
    .cliName = "tif",
    .aliases = kTiffAliases,
    .extension = ".tif",
    .logName = "TIF形式",
    .listed = false,
    .colourModes = true,
    .quality = false,
    .kinds = {FMT_TIFF_ASIS, FMT_TIFF_FULLCOLOR, FMT_TIFF_INDEXED, FMT_TIFF_BILEVEL},
    .compressions = {kAllowEvery, 0, kAllowBaseline | kAllowPackBits, kAllowEvery},
    .outputKinds = kTiffKinds,
    .write = WriteTiffKind,
    .options = {},
    .writesPages = true,
    .appendsPage = TIFF_APPEND_PAGE,
};
constexpr const char* kTiffNames[] = {".tif"};

}  // namespace

namespace {

constexpr const char* kTiffExtensions[] = {"tif", "tiff"};

}  // namespace


// A TIFF of another name (.tiff among them) is read through libtiff, which the picture service
// would use too, but without taking CIELab or YCbCr samples for RGB.
const CFormatModule kTiffModule = {
    .name = "tiff",
    .recognises = LooksLikeTiff,
    .extensions = kTiffExtensions,
    .nameExtensions = kTiffNames,
    .readsAnyName = false,
    .read = ReadTiffSource,
    .output = &kTiffOutput,
    .readOtherNames = ReadTiffThroughLibrary,
    .countPages = CountTiffPages,
};
