#pragma once
// XMP packets: rewritten for an output (the location left out on request, the orientation and
// pixel size made the output's), and JPEG's extended XMP (a packet over 64 KB split over several
// APP1 segments, as the XMP standard lays it out) joined when read and split when written. The
// packet is parsed as XML with its namespaces; an edit removes or replaces exactly the bytes of
// the properties it concerns, so everything else stays as the source wrote it.

#include <cstddef>
#include <string>
#include <vector>

// What an output makes of a source's XMP.
struct CXmpRules {
    int width = 0, height = 0;  // the output's pixel size
    bool turnedUpright = false;  // the pixels were turned: tiff:Orientation becomes 1
    bool withoutLocation = false;  // GPS, places and serial numbers left out
};

// The packet for an output: tiff:Orientation, exif:PixelXDimension/PixelYDimension and
// tiff:ImageWidth/ImageLength, where present, set to the output's; a stale announcement of an
// extended packet removed; and with withoutLocation every location property (GPS coordinates,
// city, state, country, IPTC locations) and serial number removed, wherever they stand. A packet
// that needs no change comes back byte for byte. One that cannot be parsed comes back as it is,
// unless the location must go: then nothing comes back, and a warning is noted.
std::string XmpForOutput(const std::string& xmp, const CXmpRules& rules);

// Whether a property (its namespace and local name) tells where a picture was taken or which
// camera or lens took it.
bool IsLocationProperty(const std::string& uri, const std::string& local);

// The GUID of the extended packet the standard packet announces (xmpNote:HasExtendedXMP); empty
// for none.
std::string ExtendedXmpGuid(const std::string& standard);
// The standard packet with the extended one's properties added to it and the announcement
// removed: one packet holding all; the standard packet alone when the two cannot be joined.
std::string JoinExtendedXmp(const std::string& standard, const std::string& extended);

// A packet as JPEG stores it: the standard packet, and when the whole does not fit one segment,
// the extended packet and its GUID (the MD5 of its bytes, in upper-case hex).
struct CJpegXmp {
    std::string standard;
    std::string extended;
    std::string guid;
};
// Splits a packet so that its standard part takes at most standardLimit bytes: properties move
// to the extended packet, largest first. An empty standard part when it cannot be parsed.
CJpegXmp SplitXmpForJpeg(const std::string& xmp, size_t standardLimit);
