#pragma once
// Moving pictures: an animated source into an animated output, a frame at a time, each shaped
// as a still picture of the run would be.

#include <cstdint>

#include "codecs/format.h"
#include "engine/convert_mode.h"
#include "engine/formats.h"
#include "engine/probe.h"
#include "engine/shape.h"

// Whether the run makes an animation of an animated source in this output: a format that writes
// them, asked to (all), or by its habit (auto) without a size target, which is met by one picture.
bool Animates(const CKindOfFormat& kind, const CSourceProbe& probe, const CConvertMode& mode);

enum class FramesEnd {
    Written,  // the animation is whole in the target (or its frames up to where the file ends)
    Failed,  // the reason noted
    Still,  // the source is one picture, to be converted as a still
};
// Every frame of the source, shaped to the size asked (null: their own), into an animation of the
// output's format. A writer that looks at every frame first (a GIF's palettes) has them read
// twice; memory holds a frame at a time.
FramesEnd ConvertFrames(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, const CSourceProbe& probe,
                        const CResize* resize, const CConvertMode& mode);
