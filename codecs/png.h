#pragma once
// PNG files: read through libpng, written by the program's own writer (png_writer.h).

class CDib;
class CStdFile;

// Grey, palette and RGB files of 1, 4, 8 and 16 bits a sample, without alpha; 1 read, 0 refused
// or failed with the reason noted.
int ReadPngFile(CDib& image, const char* path);
// The same from an open file (a copy of fd is read from its start), and from a stream at its start.
int ReadPngFd(CDib& image, int fd);
int ReadPngFrom(CDib& image, CStdFile& file);
// 1-, 4-, 8- and 24-bit images; a file that could not be written whole is removed.
int WritePngFile(const CDib& image, const char* path);
