#pragma once
// The default colour tables that new 1-, 4- and 8-bit images start from.

struct RGBQUAD;

// The sixteen-colour table (16 entries).
void FillPalette16(RGBQUAD* table);
// Entries 0-9 and 246-255 of the static twenty-colour table; the others are left as they are.
void FillPaletteStatic20(RGBQUAD* table);
// The display's system palette (256 entries), or the static table when there is none.
void FillPaletteSystem(RGBQUAD* table);
// The two-colour table: entry 0 white, entry 1 black.
void FillPalette2(RGBQUAD* table);
