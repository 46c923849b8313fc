#pragma once
// APNG animations: the frames of a PNG file that declares them (acTL), drawn on one canvas
// (codecs/frames.h).

#include <memory>

#include "codecs/frames.h"

// The frames of an animated PNG file of two frames or more (Read, with its reader);
// NotThisFormat for a still PNG; else why it cannot be read as an animation (the reason noted).
ReadVerdict OpenApngFrames(const CSourceFile& source, std::unique_ptr<IFrameReader>& reader);
