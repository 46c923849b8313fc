#pragma once
// A camera's EXIF block (the TIFF structure a JPEG file's APP1 "Exif" segment holds), read with
// every length and offset checked against the bytes at hand: nothing in it is trusted to point
// inside it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "image/ifd.h"

// The Orientation (1-8) of the first EXIF block among the markers before the picture data of a
// JPEG file's first bytes; 0 when there is none or it is damaged or out of range.
int ExifOrientation(const uint8_t* data, size_t size);

// The Orientation (1-8) an EXIF block (without its "Exif\0\0" header) stores; 0 when there is
// none or it is out of range.
int ExifBlockOrientation(const std::string& block);

// The pointers from the first directory to the others, and the fields no output keeps.
constexpr uint16_t kExifIfdPointer = 0x8769;
constexpr uint16_t kGpsIfdPointer = 0x8825;
constexpr uint16_t kInteropIfdPointer = 0xA005;

// The fields of a block (without the "Exif\0\0" header) and its byte order; false when it is not
// a TIFF structure. The thumbnail's directory is not read.
bool ReadExifFields(const std::string& block, CExifFields& fields, bool& bigEndian);
// A block of the fields, in the byte order given, their values aligned to words as TIFF asks;
// empty when there is no field, or the block would pass 4 GiB.
std::string ExifBlockOf(const CExifFields& fields, bool bigEndian);

// When the picture was taken, as the block states it (DateTimeOriginal, else DateTimeDigitized):
// the camera's wall-clock time, with its weekday and day of the year; none when it states none
// that reads as a date.
std::optional<std::tm> ExifDateTaken(const std::string& block);
