#pragma once
// What the BMP codec offers beyond the image's own reader and writer (CDib::ReadBmp and
// CDib::WriteBmp), which copy the rows of uncompressed files with the 40-byte header.

class CDib;

// Reads the two BMP variants that the row-for-row reader leaves alone and that other decoders
// get wrong: OS/2 1.x files (12-byte header, three-byte colour entries, a table as long as the
// gap before the pixels) and run-length coded 4- and 8-bit pictures (pixels the runs skip or
// never reach take the first table entry). The picture is made 24 bits deep. 0, with the reason
// noted, for any other file.
int ReadBmpVariant(CDib& image, const char* path);
