#pragma once
// CSkinDib: the image behind a skin control. An empty one measures 0 by 0, so layout code can use
// its size without checking for -1.

#include "image/dib.h"

class CSkinDib : public CDib {
public:
    int GetWidth() const override { return GetInfoHeader() ? CDib::GetWidth() : 0; }
    int GetHeight() const override { return GetInfoHeader() ? CDib::GetHeight() : 0; }
};
