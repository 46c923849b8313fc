#include "image/raster.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

// Buffers from this size on are mapped on their own and asked to sit in huge pages: a large
// picture then costs one page fault every 2 MiB instead of every 4 KiB.
constexpr size_t kMappedBytes = size_t{4} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

size_t MappedLength(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

CDibSection::~CDibSection()
{
    if (!m_pBits)
        return;
    if (m_nSize >= kMappedBytes)
        ::munmap(m_pBits, MappedLength(m_nSize));
    else
        std::free(m_pBits);
}

std::unique_ptr<CDibSection> CDibSection::Allocate(size_t size)
{
    if (size == 0 || size > kMaxDibBytes)
        return nullptr;
    std::unique_ptr<CDibSection> section(new (std::nothrow) CDibSection(nullptr, size));
    if (!section)
        return nullptr;
    // Both kinds of memory come as fresh zero pages, so zero-filling costs nothing up front.
    if (size >= kMappedBytes) {
        void* p = ::mmap(nullptr, MappedLength(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        ::madvise(p, MappedLength(size), MADV_HUGEPAGE);
        section->m_pBits = static_cast<uint8_t*>(p);
    } else {
        section->m_pBits = static_cast<uint8_t*>(std::calloc(size, 1));
    }
    return section->m_pBits ? std::move(section) : nullptr;
}

int GetSystemPaletteEntries(int /*start*/, int /*count*/, RGBQUAD* /*entries*/) { return 0; }
