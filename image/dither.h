#pragma once
// Bilevel pictures by error diffusion (Floyd-Steinberg, serpentine), for the high-quality mode:
// each pixel is set black or white by the same rule as the plain conversion (the sum of red, green
// and blue against half of white's), and what that costs is passed on to its unvisited
// neighbours, so a grey area keeps its share of white pixels.

class CDib;

// Makes dst a 1-bit picture of src (24 bits) with the default two-colour table. False when src is
// not 24-bit or dst cannot be made.
bool DiffuseToBilevel(CDib& dst, const CDib& src);
