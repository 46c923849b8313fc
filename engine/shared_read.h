#pragma once
// One source read once for the several outputs a run makes of it (renditions): its file opened
// once, and its picture decoded once, at the size the largest of them needs, each conversion
// then given a copy to work on. The conversions take their turns on one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/format.h"
#include "engine/convert_mode.h"
#include "engine/formats.h"
#include "engine/probe.h"
#include "engine/shape.h"

struct CConversion;

// What one of the outputs asks of the source.
struct CReadNeed {
    CConvertMode mode;
    CKindOfFormat kind;
    uint32_t formatCode = 0;
    std::optional<CResize> resize;
};

class CSharedRead {
public:
    explicit CSharedRead(std::vector<CReadNeed> needs) : m_needs(std::move(needs)) {}
    CSharedRead(const CSharedRead&) = delete;
    CSharedRead& operator=(const CSharedRead&) = delete;

    // The source opened (on first use); null with the reason noted when it cannot be.
    const CSourceProbe* Probe(const char* path);
    // Gives the conversion a copy of the picture decoded for all (decoded on first use, with
    // what every output reading as this one does needs: transparency if one keeps it, a JPEG
    // shrunk no more than the largest allows). False: the conversion reads the source itself
    // (it reads otherwise, or the source could not be decoded).
    bool Give(CConversion& c, const CReadRequest& own);

private:
    std::vector<CReadNeed> m_needs;
    CSourceProbe m_probe;
    bool m_opened = false;
    bool m_decoded = false, m_read = false;
    CReadRequest m_request;
    CSourcePicture m_picture;
    int64_t m_storedWidth = 0, m_storedHeight = 0;
    std::vector<int> m_pickedRows;  // the stored rows decoded, where only some were

    void Decode(const CSourceProbe& probe, const CReadRequest& own);
    std::unique_ptr<CDib> RowsOf(const CConversion& c) const;
};
