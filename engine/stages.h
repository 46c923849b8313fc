#pragma once
// The conversion of one picture as a row of stages, each a function over the picture as the
// stages before it left it, with its part of the request: read, turn upright, match the colour
// profile (and gather what the output carries), shape (to the size and the output's colours),
// write. A new edit of the picture (a crop, a turn, sharpening) is one more stage in the row.

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/format.h"
#include "engine/convert_mode.h"
#include "engine/formats.h"
#include "engine/probe.h"
#include "engine/shape.h"

// The transfers a conversion in this mode uses.
Transfers TransfersOf(const CConvertMode& mode);
// What the readers are told of a run: the colour under transparent pixels, whether profiles are
// read at all, what HDR becomes, the page.
CReadRequest ReadRequestOf(const CConvertMode& mode);
// Whether the output keeps a source's transparency: a kind that can carry it, for a picture in
// full colour, by the run's rule (its format's own habit, unless told to keep or flatten).
bool KeepsAlpha(const CKindOfFormat& kind, uint32_t formatCode, const CConvertMode& mode);

// The orientation a run turns a picture by.
int OrientationOf(const CSourcePicture& picture, const CConvertMode& mode);
// Whether an output's reading keeps only the stored rows its resize samples (point sampling into
// full colour, opaque, without a margin), and which rows those are for the picture's stored size
// (empty: every row, where the picture is turned first or keeps its own size).
bool PicksRows(ColourTarget target, const CResize& resize, const CConvertMode& mode, bool keepsAlpha);
std::vector<int> RowsToPick(const CResize& resize, int w, int h, int orientation);

// One picture's conversion as it goes along the stages: what was asked, and what the stages have
// made of it so far.
struct CConversion {
    CConversion(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, const CResize* resize,
                const CSourceProbe& probe, const CConvertMode& mode);
    CConversion(const CConversion&) = delete;
    CConversion& operator=(const CConversion&) = delete;

    IWriteTarget& out;
    const CKindOfFormat kind;
    const uint32_t formatCode;
    const ColourTarget target;  // what the output kind brings the picture to
    const CResize* const resize;  // null: the picture keeps its size
    const CSourceProbe& probe;
    const CConvertMode& mode;
    const Transfers t;

    CSource src;
    // The picture's size in the file, upright, as the reader told it where it shrank the picture
    // or kept only some of its rows.
    int64_t storedWidth = 0, storedHeight = 0;
    int sourcePages = 1;  // the pages the source holds, where the run looks at them
    CEmbedded embedded;  // what the output carries: the profile, the metadata
    CShaped shaped, shapedAlpha;
    const CDib* alpha = nullptr;  // the transparency to write (a grey picture); null: opaque
    bool premultiplied = false;  // the colours were multiplied by their alpha for the filter
    int chosenQuality = 0;  // what a size target chose
};

// The trim, crop, turn and mirror of a picture and its transparency; a crop that does not fit
// leaves the picture whole with a warning. trimmed, when given, holds the rectangle a trim kept:
// found on the first picture (an animation's first frame), kept for the rest. False with the
// reason noted.
bool EditSource(CSource& src, const CEdits& edits, CRectangle* trimmed = nullptr);

// A stage: false when the conversion ends there, with the reason noted.
using ConversionStage = bool (*)(CConversion& conversion);
// The stages of every conversion, in their order.
std::span<const ConversionStage> ConversionStages();
