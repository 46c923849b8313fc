#pragma once
// Animated GIF files written a frame at a time (codecs/frames.h): the rectangles in which frames
// change, with one palette for all frames or one for each.

#include <memory>

#include "codecs/frames.h"

std::unique_ptr<IAnimationWriter> OpenGifAnimation(IWriteTarget& target, const CWriteRequest& request,
                                                   const CAnimationInfo& info);
