/*
 * Decodes a source once and hands copies of the picture to the conversions that read it alike. The
 * first Give passes its conversion's probe to Decode, which merges the matching entries of m_needs
 * into one request: alpha if one of them keeps it, the smallest shrink they allow, the union of
 * the rows they sample. The result stays in m_picture, with the stored size and picked rows beside
 * it, and later calls to Give copy from there. A false from Give means this conversion gets
 * nothing from the shared picture.
 */
#include "engine/shared_read.h"

#include <algorithm>
#include <cstring>

#include "engine/load.h"
#include "engine/stages.h"
#include "image/orient.h"

namespace {

// The parts of a request that make a different picture of the same file.
bool ReadsAlike(const CReadRequest& a, const CReadRequest& b)
{
    // keepsAlpha is left out on purpose: Decode widens it over the matching outputs, and Give
    // checks it separately.
    return a.background == b.background && a.readsProfiles == b.readsProfiles && a.hdr == b.hdr && a.page == b.page &&
           a.pixels == b.pixels;
}

bool HasAlpha(const CSourcePicture& picture) { return picture.alpha && picture.alpha->GetBits(); }

// A picture of its own with the same pixels, table and header.
std::unique_ptr<CDib> CopyOf(const CDib& from)
{
    auto to = std::make_unique<CDib>();
    // An image without pixels gives an empty image, since null stands for a failed copy.
    if (!from.GetBits())
        return to;
    if (!to->Create(from.GetWidth(), from.GetHeight(), from.GetBitCount(), from.GetColorsUsed(), from.GetPalette()))
        return nullptr;
    std::memcpy(to->GetInfoHeader(), from.GetInfoHeader(), 40);
    std::memcpy(to->GetBits(), from.GetBits(),
                static_cast<size_t>(from.GetStride()) * static_cast<size_t>(from.GetHeight()));
    return to;
}

// The shrink-on-load an output allows, as its own reading would choose it.
int ShrinkAllowed(const CReadNeed& need, int64_t width, int64_t height, int orientation)
{
    if (!need.mode.highQuality || !need.resize || need.mode.edits.Geometric())
        return 1;
    // The size comes as stored, while the request's size is for the upright picture. Stored 4000 x
    // 3000, turned, and stretched to 300 x 400, it is tested as 3000 x 4000 and allows 4;
    // unswapped it would allow only 2.
    if (need.mode.autoOrient && OrientationTurns(orientation))
        std::swap(width, height);
    return ShrinkOnLoad(width, height, DrawnSize(*need.resize, width, height));
}

}  // namespace

const CSourceProbe* CSharedRead::Probe(const char* path)
{
    // Once opening has succeeded the path is no longer looked at, so one object serves one file.
    if (!m_opened)
        m_opened = m_probe.Open(path);
    return m_opened ? &m_probe : nullptr;
}

void CSharedRead::Decode(const CSourceProbe& probe, const CReadRequest& own)
{
    m_request = own;
    std::vector<const CReadNeed*> alike;
    for (const CReadNeed& need : m_needs) {
        CReadRequest theirs = ReadRequestOf(need.mode);
        if (!need.kind || !ReadsAlike(theirs, own))
            continue;
        alike.push_back(&need);
        m_request.keepsAlpha = m_request.keepsAlpha || KeepsAlpha(need.kind, need.formatCode, need.mode);
    }
    if (probe.Module() && probe.Module()->opaque)
        m_request.keepsAlpha = false;
    // Where every output samples rows, only the rows some output samples are decoded.
    const bool allPick = std::all_of(alike.begin(), alike.end(), [this](const CReadNeed* need) {
        return need->resize && !need->mode.edits.Geometric() &&
               PicksRows(TargetOf(*need->kind.kind, need->formatCode), *need->resize, need->mode,
                         m_request.keepsAlpha);
    });
    // The list is captured by value but points into m_needs, whose elements must stay in place
    // while these callbacks can run.
    if (allPick)
        m_request.pickRows = [this, alike](int w, int h) {
            std::vector<int> rows;
            for (const CReadNeed* need : alike) {
                const std::vector<int> theirs = RowsToPick(*need->resize, w, h, OrientationOf(m_picture, need->mode));
                // One output without a row list cancels picking for all of them, and m_pickedRows
                // is left unset.
                if (theirs.empty())
                    return theirs;
                rows.insert(rows.end(), theirs.begin(), theirs.end());
            }
            // Sorted and without duplicates, as the binary search in RowsOf needs: {0, 4, 8} and
            // {0, 3, 8} become {0, 3, 4, 8}.
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            m_pickedRows = rows;
            return rows;
        };
    m_request.shrinkFor = [this, alike](int w, int h) {
        m_storedWidth = w;
        m_storedHeight = h;
        // The most demanding output decides: where one allows 4 and another 2, the file is decoded
        // at 2.
        int shrink = 8;
        for (const CReadNeed* need : alike)
            shrink = std::min(shrink, ShrinkAllowed(*need, w, h, m_picture.orientation));
        return std::max(1, shrink);
    };
    m_decoded = ReadSource(probe, m_request, m_picture) == ReadVerdict::Read;
}

std::unique_ptr<CDib> CSharedRead::RowsOf(const CConversion& c) const
{
    // The rows this output's own reading would have kept, in its order, from those decoded.
    const CDib& from = *m_picture.pixels;
    if (!c.resize)
        return nullptr;
    const std::vector<int> rows =
        RowsToPick(*c.resize, static_cast<int>(m_storedWidth), static_cast<int>(m_storedHeight),
                   OrientationOf(m_picture, c.mode));
    auto to = std::make_unique<CDib>();
    if (rows.empty() || !to->Create(from.GetWidth(), static_cast<int>(rows.size()), from.GetBitCount(), 0, nullptr))
        return nullptr;
    // Its header tells the whole picture's size, as the reader's does.
    std::memcpy(to->GetInfoHeader() + 20, from.GetInfoHeader() + 20, 4);
    const size_t bytes = static_cast<size_t>(std::min(to->GetStride(), from.GetStride()));
    for (size_t k = 0; k < rows.size(); ++k) {
        // A row's place in m_pickedRows is its row in the decoded image: with {0, 3, 4, 8} picked,
        // source row 4 is decoded row 2.
        const auto at = std::lower_bound(m_pickedRows.begin(), m_pickedRows.end(), rows[k]);
        if (at == m_pickedRows.end() || *at != rows[k])
            return nullptr;
        std::memcpy(to->GetRowPtr(static_cast<int>(k)), from.GetRowPtr(static_cast<int>(at - m_pickedRows.begin())), bytes);
    }
    return to;
}

bool CSharedRead::Give(CConversion& c, const CReadRequest& own)
{
    if (!m_read) {
        // Set before decoding, so a failed decode is not tried again and later calls return false
        // at once.
        m_read = true;
        Decode(c.probe, own);
    }
    // A difference over alpha matters only when the decoded picture really has an alpha plane.
    if (!m_decoded || !ReadsAlike(m_request, own) || (m_request.keepsAlpha != own.keepsAlpha && HasAlpha(m_picture)))
        return false;
    CSourcePicture& to = c.src.picture;
    // Shape lets a source's image go once it is drawn, so each conversion gets its own copy and
    // m_picture stays whole for the next.
    to.pixels = m_picture.rowsPicked ? RowsOf(c) : CopyOf(*m_picture.pixels);
    to.alpha = m_picture.alpha && own.keepsAlpha ? CopyOf(*m_picture.alpha) : nullptr;
    // Without the memory for a copy, the conversion reads the source itself, as it would alone.
    if (!to.pixels || (m_picture.alpha && own.keepsAlpha && !to.alpha))
        return false;
    to.icc = m_picture.icc;
    to.metadata = m_picture.metadata;
    to.orientation = m_picture.orientation;
    to.turnedByDecoder = m_picture.turnedByDecoder;
    to.shrink = m_picture.shrink;
    to.rowsPicked = m_picture.rowsPicked;
    to.chroma = m_picture.chroma;
    to.pages = m_picture.pages;
    c.storedWidth = m_storedWidth;
    c.storedHeight = m_storedHeight;
    // Only the conversion's copy is swapped; m_storedWidth and m_storedHeight stay as decoded,
    // which RowsOf relies on for later outputs.
    if (c.mode.autoOrient && OrientationTurns(to.orientation))
        std::swap(c.storedWidth, c.storedHeight);
    return true;
}
