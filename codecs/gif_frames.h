#pragma once
// GIF animations read: a GIF file's frames onto one canvas (codecs/frames.h), and its still
// picture.

#include <memory>

#include "codecs/frames.h"

// The frames of a GIF file of two frames or more (Read, with its reader); NotThisFormat for one
// frame; else why it cannot be read as an animation (the reason noted).
ReadVerdict OpenGifFrames(const CSourceFile& source, std::unique_ptr<IFrameReader>& reader);
// A GIF file's picture, still or the first frame of its animation: its screen as the first image
// paints it, the rest transparent (its transparency apart when the request keeps it, else on the
// background).
ReadVerdict ReadGifPicture(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture);
