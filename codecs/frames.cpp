/*
 * Refuses an animation whose declared frame count or total frame pixels pass the limits, noting
 * the reason.
 */
#include "codecs/frames.h"

#include "io/failure.h"

bool AnimationFits(const CAnimationInfo& info)
{
    const int64_t pixels = int64_t{info.width} * info.height;
    // At 1920 x 1080, 4142 frames fit.
    if (info.frames <= kMostFrames && pixels > 0 && pixels * info.frames <= kMostFramePixels)
        return true;
    NoteFailure(FailureStage::Read, FailureKind::Refused,
                {"the animation is too large ({1} frames of {2} x {3})",
                 {std::to_string(info.frames), std::to_string(info.width), std::to_string(info.height)}});
    return false;
}
