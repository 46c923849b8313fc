#include "engine/writing.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/formats.h"
#include "image/alpha.h"
#include "io/failure.h"
#include "io/file.h"

CMemoryTarget::~CMemoryTarget()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CMemoryTarget::OpenNew()
{
    if (m_fd < 0)
        m_fd = ::memfd_create("orrisvanthel-trial", MFD_CLOEXEC);
    if (m_fd < 0)
        NoteSystemFailure(FailureStage::Write, errno);
    return m_fd;
}

int64_t CMemoryTarget::Size() const { return m_fd >= 0 ? FileSize(m_fd) : -1; }

bool CMemoryTarget::CopyTo(IWriteTarget& out) const
{
    const int fd = out.OpenNew();
    if (fd < 0)
        return false;
    int64_t left = Size();
    off_t from = 0;
    while (left > 0) {
        const ssize_t n = ::sendfile(fd, m_fd, &from, static_cast<size_t>(std::min<int64_t>(left, 1 << 30)));
        if (n <= 0) {
            NoteSystemFailure(FailureStage::Write, n < 0 ? errno : EIO);
            return false;
        }
        left -= n;
    }
    return true;
}

// Writes the image as the request's kind, carrying what embedded holds and, for a kind that
// keeps it, the picture's alpha plane.
int WritePicture(const CKindOfFormat& kind, const CDib& image, IWriteTarget& out, uint32_t formatCode,
          const CConvertMode& mode, const CEmbedded& embedded, const CDib* alpha, CDib* spent)
{
    const bool carries = !embedded.icc.empty() || !embedded.metadata.Empty();
    const CWriteRequest request{.formatCode = formatCode,
                                .highQuality = mode.highQuality,
                                .kept = carries ? &embedded : nullptr,
                                .values = &mode.formatValues,
                                .sourceChroma = embedded.sourceChroma,
                                .alpha = alpha,
                                .spent = spent,
                                .addsPage = mode.addsPage};
    return kind.format->write(image, out, request);
}

namespace {

// "500 KB", "1.5 MB", as the size target was given.
std::string SizeText(int64_t bytes)
{
    char text[32];
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(bytes >> 20));
    else if (bytes >= (1 << 20))
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 1023) / 1024));
    else
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    return text;
}

// Writes the picture at the highest quality, from the format's own down to kLowestQuality, whose
// file takes at most mode.maxBytes: trials are encoded into memory, the next quality guessed
// from the bytes of the two nearest (a file's size runs roughly exponentially with the quality),
// and only the one chosen is written. When even the lowest does not fit, nothing is.
constexpr int kLowestQuality = 10;

int WriteWithin(const CKindOfFormat& kind, const CDib& image, IWriteTarget& out, uint32_t formatCode,
                const CConvertMode& mode, const CEmbedded& embedded, const CDib* alpha, int& chosenQuality)
{
    const int highest = std::max(kLowestQuality, static_cast<int>(formatCode & 0xFFFF));
    // The best file that fits so far, and the latest trial.
    std::unique_ptr<CMemoryTarget> best, latest;
    const auto trial = [&](int quality) -> int64_t {
        latest = std::make_unique<CMemoryTarget>();
        const uint32_t code = (formatCode & ~0xFFFFu) | static_cast<uint32_t>(quality);
        return WritePicture(kind, image, *latest, code, mode, embedded, alpha, nullptr) ? latest->Size() : -1;
    };
    const auto keep = [&](int quality) {
        chosenQuality = quality;
        return best->CopyTo(out) ? 1 : 0;
    };
    // Known: hi does not fit (hiBytes); lo fits, or is only a guess (loBytes an estimate) until
    // it has been tried.
    int hi = highest;
    int64_t hiBytes = trial(hi);
    if (hiBytes < 0)
        return 0;
    if (hiBytes <= mode.maxBytes) {
        best = std::move(latest);
        return keep(hi);
    }
    int lo = kLowestQuality;
    int64_t loBytes = std::max<int64_t>(1, hiBytes / 8);
    bool loTried = false;
    while (hi - lo > 1 || !loTried) {
        int q = lo;
        if (hi - lo > 1) {
            const double span = std::log(static_cast<double>(hiBytes)) - std::log(static_cast<double>(loBytes));
            const double want = std::log(static_cast<double>(mode.maxBytes)) - std::log(static_cast<double>(loBytes));
            q = lo + static_cast<int>(std::floor(span > 0 ? (hi - lo) * want / span : (hi - lo) / 2.0));
            q = std::clamp(q, lo + 1, hi - 1);
        }
        const int64_t bytes = trial(q);
        if (bytes < 0)
            return 0;
        if (bytes <= mode.maxBytes) {
            lo = q, loBytes = bytes, loTried = true;
            best = std::move(latest);
        } else if (q == kLowestQuality) {
            RefuseConversion({"cannot reach {1}: the smallest is {2} at quality {3}",
                              {SizeText(mode.maxBytes), SizeText(bytes), std::to_string(kLowestQuality)}});
            return 0;
        } else {
            hi = q, hiBytes = bytes;
        }
    }
    return keep(lo);
}

}  // namespace

int WriteShaped(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, CDib& image, const CDib* shapedAlpha,
                bool premultiplied, const CConvertMode& mode, const CEmbedded& embedded, int& chosenQuality)
{
    CDib plane;
    if (shapedAlpha && !AlphaPlaneOf(plane, *shapedAlpha)) {
        RefuseConversion("not enough memory for the picture's transparency");
        return 0;
    }
    if (premultiplied)
        Unpremultiply(image, plane);
    const bool carries = shapedAlpha && image.GetBitCount() == 24 && !IsOpaque(plane);
    // A lossless format's quality is its effort, which no size follows.
    if (mode.maxBytes > 0 && SizeFollowsQuality(*kind.format, mode.formatValues))
        return WriteWithin(kind, image, out, formatCode, mode, embedded, carries ? &plane : nullptr, chosenQuality);
    // Written once, the image is not needed after: the writer may let it go.
    return WritePicture(kind, image, out, formatCode, mode, embedded, carries ? &plane : nullptr, &image);
}

