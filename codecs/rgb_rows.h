#pragma once
// An image's pixels as top-down rows of red, green, blue, the layout the web formats' encoders
// take and their decoders give.

#include <cstddef>
#include <cstdint>

class CDib;

// Writes row y of an 8- or 24-bit image as width x 3 bytes of red, green, blue.
void RgbRow(const CDib& image, int y, uint8_t* out);
// Row y of a 24-bit image and its alpha plane (image/alpha.h) as width x 4 bytes of red, green,
// blue, alpha.
void RgbaRow(const CDib& image, const CDib& alpha, int y, uint8_t* out);

// Paints count pixels of a 24-bit row (blue, green, red) in one colour (0x00BBGGRR).
void PaintPixels(uint8_t* row, int count, uint32_t colour);

// Makes image a 24-bit picture of rows of 3 (red, green, blue) or 4 (and alpha) bytes a pixel,
// the first row at pixels; a pixel's alpha composites it onto background (0x00BBGGRR), or, given
// an alpha plane, goes there and leaves the colour as it is (a plane left all opaque is emptied).
// False when the picture is too large for the program or memory is short (the reason is noted).
bool FillFromRgbRows(CDib& image, const uint8_t* pixels, int width, int height, size_t stride, int channels,
                     uint32_t background, CDib* alpha = nullptr);
// Refills the rectangle (x, y, w, h) of a 24-bit image of the rows' size, and of its alpha plane
// when given (which is then kept even when all opaque), from rows of red, green, blue and alpha;
// the rest stays as it is. False when the rectangle leaves the image.
bool UpdateFromRgbaRows(CDib& image, const uint8_t* pixels, size_t stride, int x, int y, int w, int h,
                        uint32_t background, CDib* alpha);
// The same on a canvas of canvasWidth x canvasHeight whose rectangle at (left, top) the rows
// cover; what they leave shows background (or, with a plane, is transparent). False too when
// the rectangle leaves the canvas.
bool FillCanvasFromRgbRows(CDib& image, int canvasWidth, int canvasHeight, int left, int top, const uint8_t* pixels,
                           int width, int height, size_t stride, int channels, uint32_t background,
                           CDib* alpha = nullptr);
