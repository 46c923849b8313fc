#pragma once
// Writing a shaped picture: once, by its format's writer, or within a size target, by trials in
// memory at falling qualities of which only the one kept is written.

#include <cstdint>

#include "codecs/format.h"
#include "engine/convert_mode.h"
#include "engine/formats.h"

// An output written into memory, to be measured before one of them is kept.
class CMemoryTarget : public IWriteTarget {
public:
    CMemoryTarget() = default;
    CMemoryTarget(const CMemoryTarget&) = delete;
    CMemoryTarget& operator=(const CMemoryTarget&) = delete;
    ~CMemoryTarget() override;
    int OpenNew() override;
    const char* AppendPath() override { return nullptr; }
    // Its bytes so far; -1 when it has none.
    int64_t Size() const;
    // Copies the bytes into the target's new file; false with the reason noted.
    bool CopyTo(IWriteTarget& out) const;
    // The file in memory; -1 before it is made.
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Writes the image as the request's kind, carrying what embedded holds and, for a kind that
// keeps it, the alpha plane; spent: the image, when the writer may let it go. 1 written, 0 with
// the reason noted.
int WritePicture(const CKindOfFormat& kind, const CDib& image, IWriteTarget& out, uint32_t formatCode,
                 const CConvertMode& mode, const CEmbedded& embedded, const CDib* alpha, CDib* spent);
// Writes the shaped picture with its shaped alpha (a grey picture; null: opaque), the colours
// divided by their alpha again when they were multiplied by it for the filter, within the run's
// size target where its format's quality can meet one (chosenQuality: the quality kept).
int WriteShaped(IWriteTarget& out, const CKindOfFormat& kind, uint32_t formatCode, CDib& image, const CDib* shapedAlpha,
                bool premultiplied, const CConvertMode& mode, const CEmbedded& embedded, int& chosenQuality);
