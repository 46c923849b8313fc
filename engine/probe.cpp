#include "engine/probe.h"

#include "engine/formats.h"

namespace {

// The longest signature a module looks for.
constexpr size_t kHeadBytes = 16;

}  // namespace

bool CSourceProbe::Open(const char* path)
{
    m_path = path ? path : "";
    if (!path || !m_file.OpenRead(path))
        return false;
    m_head = ReadBytesAt(Fd(), 0, kHeadBytes);
    m_module = ModuleByContent(m_head.data(), m_head.size());
    return true;
}
