/*
 * Turns the words for a crop, sharpening, watermark offset or trim into numbers, and works out
 * which rectangle of a picture a crop keeps. Each parser first resets its result, takes empty text
 * as no edit, splits the rest with Numbers and stores values only after the last check, so a
 * refused text leaves the reset state behind. A default-built reason means success. CropRectangle
 * later applies a parsed crop to real dimensions, using Placed for aspect crops and for pixel
 * crops without an offset.
 */
#include "engine/edits.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Numbers separated by sep, each a plain decimal; false for anything else.
bool Numbers(const std::string& text, char sep, std::vector<double>& numbers)
{
    numbers.clear();
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // With only digits and dots let through, no sign, exponent, space or "inf" reaches strtod,
        // so values are never negative and callers test only the bounds that remain. An empty part
        // refuses doubled or trailing separators, as in "1,,2" or "1,2,".
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        char* stop = nullptr;
        const double value = std::strtod(part.c_str(), &stop);
        // Catches what the character test lets by: "1.2.3" stops at the second dot, a lone "."
        // converts nothing, and a very long run of digits overflows to infinity.
        if (*stop != '\0' || !std::isfinite(value))
            return false;
        numbers.push_back(value);
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// The ceiling keeps the later casts to int64_t exact and sums of two such values far from
// overflow.
bool Whole(double v) { return v == std::floor(v) && v <= 1e9; }

}  // namespace

CRectangle Placed(int gravity, int64_t pw, int64_t ph, int64_t w, int64_t h, int64_t dx, int64_t dy)
{
    // Each axis is decided separately, so a plain north centres x and uses only dy. For a 30 wide
    // rectangle in a 100 wide picture with dx 5, west gives x = 5, east 65 and the middle 35.
    const bool west = gravity == kGravityWest || gravity == kGravityNorthWest || gravity == kGravitySouthWest;
    const bool east = gravity == kGravityEast || gravity == kGravityNorthEast || gravity == kGravitySouthEast;
    const bool north = gravity == kGravityNorth || gravity == kGravityNorthEast || gravity == kGravityNorthWest;
    const bool south = gravity == kGravitySouth || gravity == kGravitySouthEast || gravity == kGravitySouthWest;
    return {west ? dx : east ? pw - w - dx : (pw - w) / 2, north ? dy : south ? ph - h - dy : (ph - h) / 2, w, h};
}

CReason ParseCrop(const std::string& text, CCropSpec& crop)
{
    crop = {};
    if (text.empty())
        return {};
    const CReason bad{"invalid crop '{1}' (use W:H, WxH+X+Y, N% or T,R,B,L)", {text}};
    std::vector<double> n;
    if (text.find(':') != std::string::npos) {
        if (!Numbers(text, ':', n) || n.size() != 2 || n[0] <= 0 || n[1] <= 0)
            return bad;
        crop = {CCropSpec::Kind::Aspect, {n[0], n[1], 0, 0}};
        return {};
    }
    // The early return for empty text is what makes back() valid here.
    if (text.back() == '%') {
        // The cut is made on both sides, so 50 would leave nothing.
        if (!Numbers(text.substr(0, text.size() - 1), ',', n) || n.size() != 1 || n[0] >= 50)
            return bad;
        crop = {CCropSpec::Kind::Percent, {n[0], 0, 0, 0}};
        return {};
    }
    if (text.find(',') != std::string::npos) {
        if (!Numbers(text, ',', n) || n.size() != 4 || !Whole(n[0]) || !Whole(n[1]) || !Whole(n[2]) || !Whole(n[3]))
            return bad;
        crop = {CCropSpec::Kind::Margins, {n[0], n[1], n[2], n[3]}};
        return {};
    }
    // WxH, placed by the gravity, or WxH+X+Y.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        return bad;
    const size_t plus = text.find('+');
    std::vector<double> size, at;
    // Without a plus, substr takes the whole text. "640x480+10+20" gives size {640, 480} here and
    // at {10, 20} below.
    if (!Numbers(text.substr(0, plus), text[x], size) || size.size() != 2 || !Whole(size[0]) || !Whole(size[1]) ||
        size[0] < 1 || size[1] < 1)
        return bad;
    if (plus == std::string::npos) {
        // Numbers yields no negative value, so -1 cannot be confused with a given offset.
        crop = {CCropSpec::Kind::Pixels, {size[0], size[1], -1, -1}};
        return {};
    }
    if (!Numbers(text.substr(plus + 1), '+', at) || at.size() != 2 || !Whole(at[0]) || !Whole(at[1]))
        return bad;
    crop = {CCropSpec::Kind::Pixels, {size[0], size[1], at[0], at[1]}};
    return {};
}

bool CropRectangle(const CCropSpec& crop, int gravity, int64_t w, int64_t h, CRectangle& kept)
{
    // Set first, so a false return still leaves the whole picture in kept.
    kept = {0, 0, w, h};
    const auto at = [](double v) { return static_cast<int64_t>(v); };
    switch (crop.kind) {
    case CCropSpec::Kind::None: return true;
    case CCropSpec::Kind::Aspect: {
        // The largest rectangle of the ratio: the picture's whole height where it is wider.
        const double ratio = crop.v[0] / crop.v[1];
        int64_t cw = w, ch = h;
        // A 1920x1080 picture cropped 1:1 becomes 1080x1080, at x = 420 when centred; a 1000x1000
        // one cropped 4:3 becomes 1000x750. The floor of 1 stops an extreme ratio from rounding a
        // side to 0.
        if (static_cast<double>(w) > ratio * static_cast<double>(h))
            cw = std::max<int64_t>(1, std::llround(ratio * static_cast<double>(h)));
        else
            ch = std::max<int64_t>(1, std::llround(static_cast<double>(w) / ratio));
        kept = Placed(gravity, w, h, std::min(cw, w), std::min(ch, h));
        return true;
    }
    case CCropSpec::Kind::Pixels: {
        const int64_t cw = at(crop.v[0]), ch = at(crop.v[1]);
        if (crop.v[2] < 0) {
            if (cw > w || ch > h)
                return false;
            kept = Placed(gravity, w, h, cw, ch);
            return true;
        }
        const int64_t x = at(crop.v[2]), y = at(crop.v[3]);
        if (x + cw > w || y + ch > h)
            return false;
        kept = {x, y, cw, ch};
        return true;
    }
    case CCropSpec::Kind::Percent: {
        const int64_t cutX = std::llround(static_cast<double>(w) * crop.v[0] / 100);
        const int64_t cutY = std::llround(static_cast<double>(h) * crop.v[0] / 100);
        // 10 % of 1000x500 keeps 800x400 at (100, 50). Rounding can use up a tiny side: 2 pixels
        // at 49 % lose 1 on each side, and the floor then keeps 1 pixel, at x = 1, still inside.
        kept = {cutX, cutY, std::max<int64_t>(1, w - 2 * cutX), std::max<int64_t>(1, h - 2 * cutY)};
        return true;
    }
    case CCropSpec::Kind::Margins: {
        const int64_t top = at(crop.v[0]), right = at(crop.v[1]), bottom = at(crop.v[2]), left = at(crop.v[3]);
        // Equality is refused too, since it would leave an empty rectangle.
        if (left + right >= w || top + bottom >= h)
            return false;
        kept = {left, top, w - left - right, h - top - bottom};
        return true;
    }
    }
    return true;
}

CReason ParseSharpen(const std::string& text, CSharpen& sharpen)
{
    sharpen = {};
    if (text.empty())
        return {};
    std::vector<double> n, given;
    Numbers(kDefaultSharpen, ',', n);
    if (!Numbers(text, ',', given) || given.size() > 3)
        return {"invalid sharpening '{1}' (use AMOUNT[,RADIUS[,THRESHOLD]], for example 0.75,0.75,0.008)", {text}};
    // Values left out keep their defaults: "1.5" becomes {1.5, 0.75, 0.008}. The limit of three
    // above keeps the index inside n.
    for (size_t i = 0; i < given.size(); ++i)
        n[i] = given[i];
    if (n[0] <= 0 || n[0] > 20 || n[1] <= 0 || n[1] > 50 || n[2] > 1)
        return {"invalid sharpening '{1}' (use AMOUNT[,RADIUS[,THRESHOLD]], for example 0.75,0.75,0.008)", {text}};
    sharpen = {n[0], n[1], n[2]};
    return {};
}

CReason ParseOffset(const std::string& text, int& x, int& y)
{
    x = y = -1;
    if (text.empty())
        return {};
    std::vector<double> n;
    // The upper bound also makes the casts to int below fit.
    if (!Numbers(text, ',', n) || n.size() != 2 || !Whole(n[0]) || !Whole(n[1]) || n[0] > 100000 || n[1] > 100000)
        return {"invalid watermark offset '{1}' (use X,Y in pixels)", {text}};
    x = static_cast<int>(n[0]);
    y = static_cast<int>(n[1]);
    return {};
}

CReason ParseTrim(const std::string& text, double& fuzz)
{
    fuzz = -1;
    if (text.empty())
        return {};
    std::vector<double> n;
    if (!Numbers(text, ',', n) || n.size() != 1 || n[0] > 100)
        return {"invalid trim tolerance '{1}' (use a percentage, 0 to 100)", {text}};
    // "5" gives 0.05. "0" gives 0, which is still a trim, unlike -1; "5%" has already been refused
    // for its percent sign.
    fuzz = n[0] / 100;
    return {};
}
