#pragma once
// Reading a source: the reader its extension names, then, for the formats whose readers take a
// file of any name, the one its first bytes name, then the picture service. A reader that knew
// the format and refused the file (damaged, too large, no memory) ends the reading: the picture
// service does not read past it.

#include "codecs/format.h"

class CDib;
class CSourceProbe;

// The picture of a source with what travels with it, and the verdict of the reader that decided.
ReadVerdict ReadSource(const CSourceProbe& probe, const CReadRequest& request, CSourcePicture& picture);
// The size of a source's picture as its header tells it, nothing decoded; upright when the run
// turns pictures upright. False when its reader cannot tell it early (or it is no picture).
bool HeaderPictureSize(const char* path, bool upright, int64_t& width, int64_t& height);
// The system's own reader that a file's extension names (.bmp, .jpg, .png, .tif, ...); 0 for
// other extensions and failures.
int LoadByExtension(CDib& dib, const char* path);
