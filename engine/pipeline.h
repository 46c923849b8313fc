#pragma once
// One source file into one output file: load, bring to the requested depth and size, write.

#include <cstdint>

// 1 when the output was written, 0 on any failure.
int ConvertImage(const char* outputPath, uint32_t formatCode, const char* sourcePath);
int ConvertImageResized(const char* outputPath, uint32_t formatCode, uint32_t resizeWord, int32_t width, int32_t height,
                        const char* sourcePath);
// 1: the plain pixel transfers serve (this platform's raster has no size limit).
int GetPlatformFamily();
