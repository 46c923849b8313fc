#pragma once
// Colour profiles (ICC): finding the one a source file carries, and bringing a picture described
// by one to sRGB through lcms2.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDib;

// The ICC profile a JPEG file's APP2 segments (each from its signature on) carry, its pieces
// glued in the order of their numbers; empty for none. Pieces that do not make one whole profile
// make one that IsSoundProfile refuses.
std::string GlueIccPieces(const std::vector<std::string>& segments);

// A zlib stream inflated, at most limit bytes; empty when it is damaged or longer.
std::string Inflated(const uint8_t* data, size_t size, size_t limit);

// An RGB profile of the given chromaticities (x, y of red, green, blue and white) with sRGB's tone
// curve, for pictures whose colours are given as numbers instead of a profile (HEIF's nclx).
std::string SrgbCurveProfile(const double (&xy)[8]);

// Whether a profile is whole: its header's size is within its bytes, it is signed "acsp", its tag
// table and every tag lie inside it, and lcms2 can make a transform of its colours. A profile that
// is not (cut short, split over segments of which one is missing) is neither used nor kept.
bool IsSoundProfile(const std::string& icc);
// The warning said of a picture whose profile is not whole.
constexpr char kDamagedProfile[] = "the colour profile is damaged; the picture is taken as sRGB";

// Whether an RGB profile describes sRGB (its primaries and tone curve within a rounding of
// sRGB's), so pixels in it are left as they are. True too for a profile that is not RGB or not
// readable: those pictures are left alone.
bool IsSrgbProfile(const std::string& icc);

// Converts a 24- or 8-bit picture (its palette) from the profile's colours to sRGB, relative
// colorimetric with black-point compensation. False, with the picture untouched, when the profile
// cannot be used.
bool ConvertToSrgb(CDib& image, const std::string& icc);

// Whether a profile describes CMYK colours, as a CMYK JPEG's does.
bool IsCmykProfile(const std::string& icc);

// Rows of cyan, magenta, yellow and black brought to sRGB through a CMYK profile (relative
// colorimetric with black-point compensation). Inverted rows store 255 minus the ink, as Adobe's
// programs write CMYK JPEG files.
class CCmykToSrgb {
public:
    bool Open(const std::string& icc, bool inverted);
    // width pixels of cmyk into blue, green, red.
    void Row(const uint8_t* cmyk, uint8_t* bgr, int width) const;

private:
    struct Delete {
        void operator()(void* transform) const;
    };
    std::unique_ptr<void, Delete> m_transform;
};
