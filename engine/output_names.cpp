/*
 * Builds output paths, finds the first free one by counting up, and keeps a locked record of which
 * source each path was made for.
 */
#include "engine/output_names.h"

#include "engine/formats.h"
#include "engine/paths.h"
#include "io/file.h"

const char* OutputExtension(int desFormat) { return OutputFormat(desFormat).extension; }

std::string SourceBaseName(const std::string& source) { return SplitPath(source).fname; }

std::string OutputPathAt(const std::string& desFolder, const std::string& base, int desFormat, long k)
{
    const std::string ext = OutputExtension(desFormat);
    // Nothing is put between the parts, so the folder must end in '/' and the extension bring its
    // dot.
    return k == 0 ? desFolder + base + ext : desFolder + base + "_" + std::to_string(k) + ext;
}

std::string ChooseOutputPath(const std::string& desFolder, const std::string& base, int desFormat)
{
    long k = 0;
    while (EntryExists(OutputPathAt(desFolder, base, desFormat, k).c_str()))
        ++k;
    return OutputPathAt(desFolder, base, desFormat, k);
}

void CRunNames::Add(const std::string& path, const std::string& source)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_names[path] = source;
}

bool CRunNames::MadeForAnother(const std::string& path, const std::string& source)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_names.find(path);
    // With m_sameSourceIsDone set, a path recorded for this very source does not count.
    return it != m_names.end() && (!m_sameSourceIsDone || it->second != source);
}

