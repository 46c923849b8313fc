#pragma once
// A picture's transparency, kept beside its colours: an 8-bit plane of the picture's size whose
// bytes are the alpha of each pixel (0 transparent, 255 opaque), its table a grey ramp so that
// every transfer, turn and filter that works on an 8-bit picture works on it too.

#include <cstdint>

class CDib;

// An alpha plane of width x height, every pixel opaque; false when it cannot be made.
bool CreateAlphaPlane(CDib& plane, int width, int height);
// Whether every pixel of an alpha plane is opaque.
bool IsOpaque(const CDib& plane);
// The alpha plane of a grey picture (8-bit grey or 24-bit, its blue taken), as the transfers
// leave a plane they widened; false when it cannot be made.
bool AlphaPlaneOf(CDib& plane, const CDib& grey);
// A 24-bit picture's colours multiplied by their alpha, so that a filter weighs each colour by
// how much of it shows; and back, after the filter.
void Premultiply(CDib& colour, const CDib& alpha);
void Unpremultiply(CDib& colour, const CDib& alpha);
