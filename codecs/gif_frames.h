#pragma once
// GIF animations: a GIF file's frames read onto one canvas, and animated GIF files written a frame
// at a time (codecs/frames.h).

#include <memory>

#include "codecs/frames.h"

// The frames of a GIF file of two frames or more (Read, with its reader); NotThisFormat for one
// frame; else why it cannot be read as an animation (the reason noted).
ReadVerdict OpenGifFrames(const CSourceFile& source, std::unique_ptr<IFrameReader>& reader);
// A GIF file's picture, still or the first frame of its animation: its screen as the first image
// paints it, the rest transparent (its transparency apart when the request keeps it, else on the
// background).
ReadVerdict ReadGifPicture(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture);
std::unique_ptr<IAnimationWriter> OpenGifAnimation(IWriteTarget& target, const CWriteRequest& request,
                                                   const CAnimationInfo& info);
