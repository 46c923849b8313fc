#pragma once
// APNG animations: the frames of a PNG file that declares them (acTL), drawn on one canvas
// (codecs/frames.h).

#include <memory>

#include "codecs/frames.h"

// The frames of an animated PNG file of two frames or more; null for a still PNG, or when it
// cannot be read as an animation (the reason noted).
std::unique_ptr<IFrameReader> OpenApngFrames(const CSourceFile& source);
