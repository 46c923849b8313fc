#pragma once
// An image's pixels as top-down rows of red, green, blue, the layout the web formats' encoders
// take.

#include <cstddef>
#include <cstdint>

class CDib;

// Writes row y of an 8- or 24-bit image as width x 3 bytes of red, green, blue.
void RgbRow(const CDib& image, int y, uint8_t* out);
