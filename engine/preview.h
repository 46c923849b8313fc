#pragma once
// A picture as the run would make it, without a run: the source converted at the settings into
// memory (never the destination), measured, and both read back small enough to be looked at.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/dib.h"
#include "io/failure.h"

struct CSettings;

// One side of a preview: the picture to show (at least box pixels on its shorter side where it
// has them, shrunk on reading where the reader can), upright; and the file's own size in pixels
// and bytes.
struct CPreviewSide {
    std::unique_ptr<CDib> picture;
    int width = 0, height = 0;
    int64_t bytes = 0;
};

struct CPreview {
    CPreviewSide source, output;
    bool made = false;  // the output was written (and, when it can be read back, shown)
    CFailure failure;  // why the source could not be read, or the output not made
    std::vector<CReason> warnings;  // what the run would say of the file though it converted
    int chosenQuality = 0;  // what a size target chose
};

// A picture read to be looked at, as a side of a preview is, turned upright by its stored
// orientation; false with the reason noted.
bool ReadPictureToShow(const std::string& path, int box, CPreviewSide& side);

// The first page of the source as the options convert it, the same conversion a run does.
CPreview MakePreview(const CSettings& options, const std::string& sourcePath, int box);
