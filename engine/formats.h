#pragma once
// The formats as one table: every module (codecs/format.h) once, in the window's order of the
// formats it writes. The probe and the load dispatch tell a file's format here, and the window,
// the command line, the log, the file names and the request words find the output formats here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/format.h"

// Every module, once.
std::span<const CFormatModule* const> FormatModules();
// What is wrong with a list of modules as a registry: output numbers not 0, 1, 2, ... in some
// order, or a name, alias, extension, output kind or option key that two share (formats' flags
// may share a command-line flag). Empty when sound; the registry's own list is checked when it
// is first used.
std::string RegistryProblem(std::span<const CFormatModule* const> modules);
// The module whose signature a file's first bytes carry; null for none.
const CFormatModule* ModuleByContent(const uint8_t* head, size_t size);
// The module whose reader a file's extension names; null for none.
const CFormatModule* ModuleByName(const char* path);

// The extensions some reader takes, lower case and without the dot: the modules', then the
// picture service's.
std::span<const std::string> ReadableExtensions();
// Whether a file found in a folder is a picture to convert: its extension (any case) is one a
// reader takes, or it has none and its first bytes are a format's signature. Sidecars, videos
// and notes (.xmp, .aae, .mov, .json) are not.
bool LooksLikePicture(const std::string& path);

// The formats the outputs can take, in the window's order (their index).
std::span<const COutputFormat* const> OutputFormats();
// The format of an index; the first (BMP) for an index that names none.
const COutputFormat& OutputFormat(int desFormat);
// The index of the format a name (-f) names, any case; -1 for none.
int OutputFormatIndex(const std::string& cliName);
// Why the format cannot be written on this machine (its encoder plugin is not installed); unknown
// when it can.
CReason UnavailableReason(const COutputFormat& format);
// Whether the format and colour mode allow the compression.
bool AllowsCompression(const COutputFormat& format, int desNColor, int desTifFormat);

// An output kind with the format that writes it.
struct CKindOfFormat {
    const COutputKind* kind = nullptr;
    const COutputFormat* format = nullptr;
    explicit operator bool() const { return kind != nullptr; }
};
// Whether some kind of the format can hold transparency.
bool CarriesAlpha(const COutputFormat& format);
// The kind a request word names; empty for a word that names none.
CKindOfFormat FindOutputKind(uint32_t formatCode);
// What a request brings the image to (TIFF as is: by its compression byte).
ColourTarget TargetOf(const COutputKind& kind, uint32_t formatCode);

// Whether the output is a further page added to the file at its path (a raw request word's ask).
bool AppendsPage(const CKindOfFormat& kind, uint32_t formatCode);
// Whether a size target can be met by the format's quality under its options (not a format
// without one, nor one whose lossless flag is on).
bool SizeFollowsQuality(const COutputFormat& format, const CFormatValues& values);

// Facts of a format, as the help and the lists made from the registry name them: it takes a
// quality; it carries a profile and metadata (or not); it writes animations (and makes them by
// habit); it writes pages; it keeps or flattens transparency by habit.
bool TakesQuality(const COutputFormat& format);
bool Carries(const COutputFormat& format);
bool CarriesNothing(const COutputFormat& format);
bool WritesAnimations(const COutputFormat& format);
bool AnimatesByHabit(const COutputFormat& format);
bool WritesPages(const COutputFormat& format);
bool KeepsAlphaByHabit(const COutputFormat& format);
bool FlattensByHabit(const COutputFormat& format);
// "JPEG, WebP and AVIF": the names of the formats of which the fact holds, in their order.
std::string FormatsWhere(bool (*holds)(const COutputFormat&));
// "a, b or c".
std::string Listed(const std::vector<std::string>& words);

// A format's own option with the format it belongs to.
struct CFormatOptionOf {
    const CFormatOption* option;
    const COutputFormat* format;
};
// Every format's own options, in the order of the formats.
std::span<const CFormatOptionOf> FormatOptions();
