#pragma once
// The request words of every format's output kinds (FMT_BMP_ASIS ... FMT_JXL, TIFF_COMP_*), for
// tests that name a kind directly.

#include "codecs/avif.h"
#include "codecs/bmp.h"
#include "codecs/gif.h"
#include "codecs/jpeg.h"
#include "codecs/jxl.h"
#include "codecs/png.h"
#include "codecs/tiff.h"
#include "codecs/webp.h"
