#pragma once
// A picture format as one module, as libvips registers its loaders and savers: how its files are
// recognised and named, its reader (the pixels with what travels with them, read from a source's
// one open file in one pass), what it writes (its output kinds and per-format options) and its
// writer. The registry (engine/formats.cpp) lists every module once; the probe, the load dispatch,
// the option table, the log and the window look formats up there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codecs/metadata.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

// The source as every reader sees it: the one descriptor it was opened by (read with pread, or
// from its start by a copy), its name, for messages and extensions only, and its first bytes.
struct CSourceFile {
    int fd = -1;
    const char* path = "";
    const uint8_t* head = nullptr;
    size_t headSize = 0;
};

// What a run asks of the readers.
struct CReadRequest {
    uint32_t background = 0;  // 0x00BBGGRR: what transparent pixels show
    bool readsProfiles = true;  // colour profiles are read (and a CMYK JPEG's used)
    // The shrink (1, 2, 4 or 8) a JPEG may be decoded at, for its stored size; null: whole.
    std::function<int(int width, int height)> shrinkFor{};
    // The stored rows a run will use, for the picture's size (in order from the top, a row
    // repeated where it is used again); empty, or null: every row. A reader that can keeps only
    // these, one after another, and says so (CSourcePicture::rowsPicked).
    std::function<std::vector<int>(int width, int height)> pickRows{};
    // False: only what travels with the picture is read, as for a file of this format that
    // another reader takes by its name; the verdict is then NotThisFormat.
    bool pixels = true;
    // The output keeps transparency: a reader that can gives its picture's colours as they are and
    // their alpha apart (CSourcePicture::alpha) instead of compositing them onto the background.
    bool keepsAlpha = false;
    // What a picture in PQ or HLG becomes (HdrRule, image/hdr.h): mapped to SDR, clipped, or its
    // code values kept as they are.
    int hdr = 0;
    // The page of a source of several (a multi-page TIFF) to read, from 1.
    int page = 1;
    // Told the picture's size once its header is read, before anything is decoded (as stored,
    // or as a decoder that turns it gives it); false: the reading stops there, TooLarge, with
    // the reason the caller noted. Null, or a reader that cannot tell early: read on.
    std::function<bool(int64_t width, int64_t height)> admits{};
};

// A source's picture and what travels with it, as its reader found them in one pass over the
// file. A reader that leaves the pixels to another (NotThisFormat) may still give the rest.
struct CSourcePicture {
    std::unique_ptr<CDib> pixels = std::make_unique<CDib>();
    std::string icc;  // the profile of the pixels as given; empty for none
    CPictureMetadata metadata;  // EXIF, XMP, resolution
    int orientation = 1;  // the stored orientation (1 to 8) the pixels are still in
    bool turnedByDecoder = false;  // the decoder turned the pixels as the file says (HEIF, JPEG XL)
    int shrink = 1;  // the pixels stand for shrink x shrink of the picture's (a JPEG decoded shrunk)
    bool rowsPicked = false;  // the pixels hold only the rows the request picked
    ChromaDetail chroma = ChromaDetail::Unknown;
    // Asked for (keepsAlpha) and given by readers of pictures with transparency: the alpha plane
    // (image/alpha.h); null or empty for an opaque picture.
    std::unique_ptr<CDib> alpha;
    // How many pages the source holds (a multi-page TIFF's, a HEIF collection's pictures), as the
    // reader found them reading this one.
    int pages = 1;
};

// The alpha plane a reader fills for the request: the picture's, made for it, when the request
// keeps transparency; else null, and the reader composites onto the background.
CDib* AlphaPlaneFor(const CReadRequest& request, CSourcePicture& picture);

using FormatReader = ReadVerdict (*)(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture);

// What an output kind brings the image to before it is written.
enum class ColourTarget {
    AsIs,  // the image as it is
    AsIsStorable,  // as it is, but 16 and 32 bits (which hold nothing 24 cannot) as 24
    Bilevel,  // 1 bit, white and black
    Indexed,  // 8 bits or fewer: fewer bits widened to 8, more quantized
    PackBitsAsIs,  // 8 bits or fewer as they are, more quantized
    FullColour,  // 24 bits
    Refused,  // nothing can be written
};

// What a conversion tells its target of the picture it is about to write, for names made from
// it: the output's size, and the source's EXIF block (alive only during the call).
struct COutputFacts {
    int width = 0, height = 0;
    const std::string* exif = nullptr;
};

// Where a writer puts its file. The file is asked for only once the picture is ready, so a
// source that cannot be read never costs an output file.
class IWriteTarget {
public:
    virtual ~IWriteTarget() = default;
    // Told once, before the file is asked for.
    virtual void Describe(const COutputFacts& /*facts*/) { }
    // A new, empty file open for writing, which the target keeps open; -1 when none can be made
    // (the reason is noted).
    virtual int OpenNew() = 0;
    // The file a TIFF page is added to, for the kinds whose mode word asks for that; null when
    // the target takes no such kinds.
    virtual const char* AppendPath() = 0;
};

// The target's new file as file: a copy of its descriptor, so closing file leaves the target's
// open. False when no file can be made (the reason is noted).
bool OpenTargetFile(IWriteTarget& target, CSafeFile& file);
bool OpenTargetFile(IWriteTarget& target, CStdFile& file);

// The values of the formats' own options, by settings key; a key never set reads as 0 (the
// option table sets every default).
class CFormatValues {
public:
    CFormatValues() = default;
    CFormatValues(std::initializer_list<std::pair<const std::string, int>> values) : m_values(values) {}
    int Get(const std::string& key) const
    {
        const auto found = m_values.find(key);
        return found == m_values.end() ? 0 : found->second;
    }
    void Set(const std::string& key, int value) { m_values[key] = value; }
    bool operator==(const CFormatValues&) const = default;

private:
    std::map<std::string, int> m_values;
};

// What a writer is asked to write besides the picture.
struct CWriteRequest {
    uint32_t formatCode = 0;  // the kind and its own low 16 bits (the quality, the TIFF mode)
    bool highQuality = false;
    const CEmbedded* kept = nullptr;  // the profile and metadata the file carries; null: none
    const CFormatValues* values = nullptr;  // the formats' own options
    ChromaDetail sourceChroma = ChromaDetail::Unknown;  // what an output that chooses its own may keep
    // The picture's transparency, an alpha plane of its size (image/alpha.h), for kinds that carry
    // it; null: opaque.
    const CDib* alpha = nullptr;
    // The image itself, when nothing needs it after the writer: a writer that has made a copy of
    // its own may empty it then, so that memory holds the picture once. Null: keep it.
    CDib* spent = nullptr;
    // The picture is a further page of the file the target already holds (formats that write
    // pages): it is added after the others.
    bool addsPage = false;
    int Value(const std::string& key) const { return values ? values->Get(key) : 0; }
};

// Writes the image for a request into the target; 1 written, 0 failed with the reason noted.
using FormatWriter = int (*)(const CDib& image, IWriteTarget& target, const CWriteRequest& request);

// Moving pictures (codecs/frames.h). A reader of a source's frames: Read with the reader;
// NotThisFormat when it is not an animation (one frame or none), to be read as a still picture;
// else why it cannot be read as one (the reason noted). A writer of an
// animation of the info's size (the output's) and plays into the target, at what the request asks.
class IFrameReader;
class IAnimationWriter;
struct CAnimationInfo;
using FrameOpener = ReadVerdict (*)(const CSourceFile& source, std::unique_ptr<IFrameReader>& reader);
using AnimationOpener = std::unique_ptr<IAnimationWriter> (*)(IWriteTarget& target, const CWriteRequest& request,
                                                              const CAnimationInfo& info);

// An option of a format's own: a row it adds to the option table (the settings file's FORMTAB).
struct CFormatOption {
    const char* key;
    bool flag;  // on or off (0 or 1); else a number in [low, high]
    int defaultValue = 0;
    int low = 0, high = 1;
    const char* what = nullptr;  // for messages: "AVIF speed"
    const char* longFlag = nullptr;
    const char* argument = nullptr;  // the value as --help shows it: "N"
    CReasonText help{};  // its text of --help (a '\n' starts a new line)
    const char* noFlag = nullptr;  // a flag's way off
    CReasonText noHelp{};
    // What the log's format line says, in place of the quality, of a flag that is on: a text
    // whose {1} is the format's name; none: the quality.
    CReasonText logNote{};
    // The words of a flag's box in the window; null: the window has no control for it.
    const char* label = nullptr;
    // A settings file without this key gives it the value of the key that held it before.
    const char* formerKey = nullptr;
};

// One output kind: its request word (high 16 bits), what the image is brought to, and whether its
// files carry a colour profile and metadata.
struct COutputKind {
    uint32_t code;
    ColourTarget target;
    bool embeds;
    // For a kind whose request word's low byte chooses a compression (TIFF as is), the target of
    // each compression in place of target; a compression past them is refused.
    std::span<const ColourTarget> byCompression = {};
    // Its files can hold transparency, for full-colour pictures.
    bool carriesAlpha = false;
};

// Compressions a TIFF page may take, as bits of a mask: 1 << the compression's index.
constexpr unsigned kAllowBaseline = 1u << 0;
constexpr unsigned kAllowGroup4 = 1u << 1;
constexpr unsigned kAllowPackBits = 1u << 2;


// The range of every format's quality, as the window's slider gives it.
constexpr int kMinQuality = 25;
constexpr int kMaxQuality = 100;

struct CFormatModule;

// What a conversion tells a format that can write a source's own bytes instead of its pixels (a
// JPEG kept bit for bit inside a lossless JPEG XL): the source's format and what the run would
// do to its pixels, which the bytes keep only where the run changes nothing.
struct CSourceBytesRequest {
    const CFormatModule* module = nullptr;  // the source's, by its content; null for none
    uint32_t formatCode = 0;
    const CFormatValues* values = nullptr;
    bool turnsUpright = false;  // pictures are turned as their orientation says
    bool keepsAllMetadata = false;  // EXIF and XMP go along whole
    bool bringsToSrgb = false;  // a profile other than sRGB's is applied to the pixels
};
enum class SourceBytesVerdict {
    Written,  // the source's bytes are in the target
    Pixels,  // the pixels are to be written (a warning says so where the bytes were asked for)
};
using SourceBytesWriter = SourceBytesVerdict (*)(const CSourceFile& source, const CReadRequest& read,
                                                 const CSourceBytesRequest& request, IWriteTarget& target);

// A picture turned without decoding it (a JPEG's coefficients moved block by block): first
// transposed when asked, then mirrored left to right, then top to bottom; what the output
// carries beside it. A turn that would have to change the picture's edge blocks is not made.
struct CTurnRequest {
    const CFormatModule* module = nullptr;  // the source's, by its content
    // The part of the stored picture kept before the turn (cropWidth 0: the whole): made only
    // where its left and top edges fall on the format's blocks.
    int64_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    bool transpose = false, mirrorAcross = false, mirrorDown = false;
    const CEmbedded* embedded = nullptr;
};
enum class TurnVerdict {
    Written,  // the turned picture is in the target
    Pixels,  // it is to be decoded, turned and written as any other (the target is left empty)
};
using LosslessTurner = TurnVerdict (*)(const CSourceFile& source, const CTurnRequest& request, IWriteTarget& target);

// A format the user can choose for the outputs.
struct COutputFormat {
    int index;  // its number in the settings file (DESFORMAT) and its place in the window
    const char* name;  // as people write it: "JPEG", "WebP"
    const char* cliName;  // -f/--format
    std::span<const char* const> aliases;  // other names -f takes for it ("jpeg")
    const char* extension;  // of the output files
    const char* logName;  // in the log's format line, and on its button in the window
    bool listed;  // the add-files dialog has an entry of its own for it
    bool colourModes;  // the colour mode applies
    bool quality;  // the quality setting applies
    // The key of its own quality among its options; null: it takes JPEG's (DESJPGQUALITY).
    const char* qualityKey = nullptr;
    // Keeps transparency unless asked to flatten it (a format with no flattened outputs of old).
    bool alphaByDefault = false;
    uint32_t kinds[4];  // the output kind for each colour mode: as is, full, indexed, bilevel
    unsigned compressions[4];  // the TIFF compressions each colour mode allows; 0: none to choose
    std::span<const COutputKind> outputKinds;
    FormatWriter write;
    std::span<const CFormatOption> options;
    // Null: its files hold one picture.
    AnimationOpener openAnimation = nullptr;
    // An animated source becomes an animation unless told otherwise (a format with no still
    // outputs of animations of old).
    bool animatesByDefault = false;
    // Its files hold several pages: a source of several keeps them all in one file.
    bool writesPages = false;
    // The bit of the request word's low half that adds the picture as a further page to the file
    // at the output's path (TIFF_APPEND_PAGE); 0: none.
    uint32_t appendsPage = 0;
    // The key of its lossless flag: on, its quality is an effort that no file size follows.
    const char* losslessKey = nullptr;
    // Writes a source's own bytes where the run asks for nothing they cannot keep; null: never.
    SourceBytesWriter writeSourceBytes = nullptr;
    // Turns and mirrors a source of its own format without decoding it; null: never.
    LosslessTurner turnLosslessly = nullptr;
    // Why it cannot be written on this machine (its encoder is a plugin not installed); null, or
    // an unknown reason: it can.
    CReason (*unavailable)() = nullptr;
    // The most pixels its pictures have on a side; 0: the program's own limit.
    int maxSide = 0;
};

// One format.
struct CFormatModule {
    const char* name;
    // Whether a file's first bytes are this format's; null for a format told only by its name.
    bool (*recognises)(const uint8_t* head, size_t size);
    // Every extension its files go by (lower case, without the dot), as a file dialog lists them.
    std::span<const char* const> extensions;
    // The extensions (with the dot, any case) that send a file to this reader by its name.
    std::span<const char* const> nameExtensions;
    // Its reader takes a file of any name its content is found to be; else only by name (and
    // for others of its content reads what travels with the picture).
    bool readsAnyName;
    // Null: the picture service reads it.
    FormatReader read;
    // Null: it is not written.
    const COutputFormat* output;
    // Null: its files are read as one picture.
    FrameOpener openFrames = nullptr;
    // The pixels of a file of its content that goes by another name, after read has taken what
    // travels with them; null: the picture service reads those.
    FormatReader readOtherNames = nullptr;
    // How many pages a file holds (CReadRequest::page reads each); null: one.
    int (*countPages)(const CSourceFile& source) = nullptr;
    // Its pictures never carry transparency: a reading that would keep it reads as one that does
    // not (and may keep only the rows a resize samples).
    bool opaque = false;
};
