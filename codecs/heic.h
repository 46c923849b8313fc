#pragma once
// HEIC files through libheif and its HEVC encoder plugin (x265, which libheif loads when it is
// installed and is never linked here): the format every phone of one maker takes its photos in.

#include <cstdint>

#include "codecs/format.h"
#include "io/reason.h"

// The output kind of HEIC files: "HE" (the low 16 bits are the quality).
constexpr uint32_t FMT_HEIC = 0x48450000;
constexpr char kHeicQuality[] = "HEICQUALITY";
constexpr char kHeicSpeed[] = "HEICSPEED";

extern const COutputFormat kHeicOutput;
// Written only: HEIC files are read by the HEIF module.
extern const CFormatModule kHeicModule;

// Why HEIC cannot be written on this machine (no HEVC encoder plugin); unknown when it can.
CReason HeicUnavailable();
