#pragma once
// The edits a run makes to every picture after turning it upright: a crop, a turn and a mirror
// (before resizing), and sharpening (after it). Each is given as words (the settings file's and
// the command line's) and read here into what the stages do.

#include <cstdint>
#include <string>

#include "engine/name_template.h"
#include "image/edit.h"
#include "io/reason.h"

// Where a rectangle smaller than the picture is placed in it.
enum Gravity { kGravityCenter, kGravityNorth, kGravitySouth, kGravityEast, kGravityWest, kGravityNorthEast,
               kGravityNorthWest, kGravitySouthEast, kGravitySouthWest };

// A crop: W:H (the largest rectangle of that aspect ratio), WxH+X+Y (pixels from the top left),
// N% (each side cut by N % of its own dimension) or T,R,B,L (margins in pixels).
struct CCropSpec {
    enum class Kind { None, Aspect, Pixels, Percent, Margins } kind = Kind::None;
    // W and H of an aspect ratio; W, H, X, Y of pixels (X and Y -1 when the gravity places it);
    // N of a percentage; T, R, B, L of margins.
    double v[4] = {0, 0, 0, 0};
    bool operator==(const CCropSpec&) const = default;
};
// Reads a crop; an empty text is none. A reason when the words are no crop.
CReason ParseCrop(const std::string& text, CCropSpec& crop);

struct CRectangle {
    int64_t x = 0, y = 0, w = 0, h = 0;
};
// Where a w x h rectangle goes inside a pw x ph picture by the gravity, dx and dy in from the
// edges it names (the middle takes none).
CRectangle Placed(int gravity, int64_t pw, int64_t ph, int64_t w, int64_t h, int64_t dx = 0, int64_t dy = 0);

// The part of a w x h picture the crop keeps; false when a pixel crop or the margins do not fit
// inside it (the picture is then left whole).
bool CropRectangle(const CCropSpec& crop, int gravity, int64_t w, int64_t h, CRectangle& kept);

// Sharpening: AMOUNT[,RADIUS[,THRESHOLD]], RADIUS the Gaussian's sigma in pixels and THRESHOLD a
// fraction of full scale; an empty text is none.
CReason ParseSharpen(const std::string& text, CSharpen& sharpen);
// What --sharpen alone means: a mild sharpening of the kind a downscale wants.
inline constexpr char kDefaultSharpen[] = "0.75,0.75,0.008";

// A watermark's offset: X,Y in pixels; an empty text is the default. A reason when the words are
// no offset.
CReason ParseOffset(const std::string& text, int& x, int& y);

// A trim's tolerance: FUZZ in percent (0 to 100) to 0 to 1; an empty text is no trim (-1).
CReason ParseTrim(const std::string& text, double& fuzz);

// The edits as the stages take them.
struct CEdits {
    double trim = -1;  // the borders' tolerance, 0 to 1 of full scale; -1: no trim
    CCropSpec crop;
    int gravity = kGravityCenter;
    int rotate = 0;  // clockwise, in quarter turns (0 to 3)
    int flip = 0;  // 0 none, 1 left to right, 2 top to bottom
    CSharpen sharpen;
    // A picture laid over every output (empty: none): where, how far in from the edges (-1: 2 % of
    // the output's width), how opaque and how wide, in percent.
    std::string watermark;
    int watermarkGravity = kGravitySouthEast;
    int watermarkOffsetX = -1, watermarkOffsetY = -1;
    int watermarkOpacity = 100;
    int watermarkSize = 20;
    // Words on every output (empty: none): their template, font (a fontconfig pattern; empty: the
    // desktop's sans), size in percent of the output's height, colour (RRGGBB[AA]) and place; and
    // what the template's placeholders take of the file.
    std::string text, font, textColour;
    int textSize = 4;
    int textGravity = kGravitySouthWest;
    CNameFacts textFacts;
    CReason problem;  // words from a settings file that are no edit: each file then fails
    bool Geometric() const { return trim >= 0 || crop.kind != CCropSpec::Kind::None || rotate != 0 || flip != 0; }
    // Whether the pixels are edited at all (words that are no edit count: they fail the file).
    bool Any() const { return Geometric() || AfterResizing() || problem.Known(); }
    // Whether anything is done after resizing (sharpening, a watermark, words).
    bool AfterResizing() const { return sharpen.amount > 0 || !watermark.empty() || !text.empty(); }
    bool operator==(const CEdits& other) const
    {
        return trim == other.trim && crop == other.crop && gravity == other.gravity && rotate == other.rotate && flip == other.flip &&
               sharpen.amount == other.sharpen.amount && sharpen.sigma == other.sharpen.sigma &&
               sharpen.threshold == other.sharpen.threshold && watermark == other.watermark &&
               watermarkGravity == other.watermarkGravity && watermarkOffsetX == other.watermarkOffsetX &&
               watermarkOffsetY == other.watermarkOffsetY && watermarkOpacity == other.watermarkOpacity &&
               watermarkSize == other.watermarkSize && text == other.text && font == other.font &&
               textColour == other.textColour && textSize == other.textSize && textGravity == other.textGravity;
    }
};
