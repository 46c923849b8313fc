#pragma once
// Moving pictures: an animation's frames read one at a time as whole canvases (each frame drawn on
// what the frames before it left, as their disposal says), and an animated file written a frame at
// a time. Memory holds a canvas or two and what the encoder keeps, never every frame.

#include <cstdint>
#include <memory>
#include <string>

#include "codecs/format.h"

// An animation as its file declares it.
struct CAnimationInfo {
    int width = 0, height = 0;  // the canvas
    int frames = 0;
    int plays = 0;  // how many times it plays; 0: for ever
};

// The most frames, and frame pixels in all, that a conversion takes: more than any animation
// people make, and little enough that a few hundred bytes of header cannot ask for days of work.
constexpr int kMostFrames = 20000;
constexpr int64_t kMostFramePixels = int64_t{1} << 33;
// Whether the declared animation is within those bounds; notes the reason when it is not.
bool AnimationFits(const CAnimationInfo& info);

// A rectangle of a canvas: what a frame changed of the one before.
struct CFrameRect {
    int x = 0, y = 0, w = 0, h = 0;
};

class IFrameReader {
public:
    virtual ~IFrameReader() = default;
    // The rectangle of the canvas the last frame read changed (what the frame before it disposed
    // of, and what it drew); false when the reader cannot tell, or for the first frame: all of it.
    virtual bool Changed(CFrameRect& /*rect*/) const { return false; }
    // Whether Changed tells every frame after the first, and its frames change little of the
    // canvas (a writer may then build the file from those changes alone).
    virtual bool TellsChanges() const { return false; }
    const CAnimationInfo& Info() const { return m_info; }
    // The next frame's canvas, straight (not premultiplied) red, green, blue and alpha rows from
    // the top, width * 4 bytes each, valid until the next call; and how long it shows. False at
    // the end, or when the file is damaged before any of the frame could be read (the verdict
    // says which).
    virtual bool Next(const uint8_t*& rgba, int& delayMs) = 0;
    ReadVerdict Verdict() const { return m_verdict; }

protected:
    CAnimationInfo m_info;
    ReadVerdict m_verdict = ReadVerdict::Read;
};

class IAnimationWriter {
public:
    virtual ~IAnimationWriter() = default;
    // Whether the writer looks at every frame once before they are added (a GIF's choice between
    // one palette for all frames and one for each).
    virtual bool Looks() const { return false; }
    virtual bool Look(const CDib& /*frame*/) { return true; }
    // Adds a full-colour frame of the output's size, with its transparency (null: opaque).
    virtual bool Add(const CDib& frame, const CDib* alpha, int delayMs) = 0;
    // Told before Look or Add, when it is known, what the next frame changed of the one before
    // (nothing outside the rectangle differs): a writer that encodes changes need not look.
    virtual void WillChange(const CFrameRect& /*rect*/) { }
    // Told before the first frame that every frame after it will come with WillChange.
    virtual void WillBeTold() { }
    // Writes the file into the target; false with the reason noted.
    virtual bool Finish() = 0;
};
