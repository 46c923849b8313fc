#pragma once
// Edits of a whole picture that a run can ask for: a rectangle of it kept (a crop), and an
// unsharp mask (the remedy for the softness a downscale leaves).

#include <cstdint>

class CDib;

// The w x h rectangle of src at x, y (inside it) into out, of src's depth and colour table;
// false when the rectangle is not inside src or out cannot be made.
bool CropDib(const CDib& src, int64_t x, int64_t y, int64_t w, int64_t h, CDib& out);

// The part of src left when its borders of one colour are trimmed: the colour of its top left
// pixel, and every colour within fuzz (0 to 1, of full scale, on each channel) of it. A picture
// of that colour alone keeps its top left pixel.
void TrimmedRectangle(const CDib& src, double fuzz, int64_t& x, int64_t& y, int64_t& w, int64_t& h);

// The unsharp mask, as the common tools define it: each channel's difference from its Gaussian
// blur (sigma pixels) is added back amount times, where twice the difference reaches threshold
// (a fraction of full scale). The picture is 24 or 32 bits (a fourth byte is left as it is);
// false for any other depth, or when memory for the blur runs out.
struct CSharpen {
    double amount = 0, sigma = 0, threshold = 0;
};
bool SharpenDib(CDib& picture, const CSharpen& sharpen);
