#pragma once
// The nearest entry of a colour table to a colour: least squared distance in red, green and blue,
// the lowest index winning a tie. Answers are exact; the table is searched only among the entries
// that can win inside a small box of the colour cube, and a white/black table is a threshold.

#include <cstdint>
#include <vector>

#include "image/dib.h"

class CNearestColour {
public:
    CNearestColour(const RGBQUAD* table, int entries);

    int Find(int red, int green, int blue)
    {
        if (m_nWhite >= 0)
            return red + green + blue >= 383 ? m_nWhite : 1 - m_nWhite;
        // Pictures hold runs of one colour: the last answer is asked for again most of the time.
        const uint32_t key = static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
        if (key == m_lastKey)
            return m_lastIndex;
        const int cell = ((red >> 4) << 8) | ((green >> 4) << 4) | (blue >> 4);
        if (m_cellStart[cell] < 0)
            BuildCell(cell);
        const uint32_t start = static_cast<uint32_t>(m_cellStart[cell]);
        const uint32_t count = m_cellCount[cell];
        m_lastKey = key;
        m_lastIndex = count == 1 ? m_candidates[start] : Search(red, green, blue, start, count);
        return m_lastIndex;
    }

    // The full scan the cells stand in for.
    static int FindByScan(const RGBQUAD* table, int entries, int red, int green, int blue);

private:
    void BuildCell(int cell);
    int Search(int red, int green, int blue, uint32_t start, uint32_t count) const;

    const RGBQUAD* m_pTable;
    int m_nEntries;
    int m_nWhite = -1;  // index of white in a white/black table, else -1
    uint32_t m_lastKey = 0xFFFFFFFF;  // the colour last asked for (red, green, blue), and its answer
    int m_lastIndex = 0;
    std::vector<int32_t> m_cellStart;
    std::vector<uint16_t> m_cellCount;
    std::vector<uint8_t> m_candidates;
};
