#pragma once
// A watermark on every picture: a picture of the user's (a PNG with its transparency, or any
// picture the program reads), read once for the run, sized to a share of the output's width and
// laid over a corner (or side, or the middle) in linear light.

#include <string>

#include "io/reason.h"

class CDib;
struct CEdits;

// Why the file cannot be a watermark (it cannot be read as a picture); none when it can.
CReason WatermarkProblem(const std::string& path);

// Lays the edits' watermark over the 24-bit picture; alpha, when the output keeps transparency,
// is its grey picture (8 or 24 bits), made at least as opaque as the watermark; premultiplied: the
// picture's colours are multiplied by that alpha. False with the reason noted.
bool AddWatermark(CDib& picture, CDib* alpha, bool premultiplied, const CEdits& edits);
