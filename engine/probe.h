#pragma once
// A source file opened once: its format told from its first bytes. Every reader then reads
// through this one open file, so a file replaced or changed under its name meanwhile cannot give
// half of one picture and half of another.

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/format.h"
#include "io/file.h"

class CSourceProbe {
public:
    // Opens the file for reading (shared with other readers) and looks at its first bytes; false
    // with the reason noted when it cannot be opened.
    bool Open(const char* path);
    const char* Path() const { return m_path.c_str(); }
    int Fd() const { return m_file.Fd(); }
    // The module whose signature the first bytes carry; null for none.
    const CFormatModule* Module() const { return m_module; }
    // The file as every reader sees it.
    CSourceFile Source() const { return {Fd(), Path(), m_head.data(), m_head.size()}; }

private:
    std::string m_path;
    CSafeFile m_file;
    std::vector<uint8_t> m_head;
    const CFormatModule* m_module = nullptr;
};
