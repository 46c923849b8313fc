#pragma once
// String helpers over UTF-8 text. A character is one UTF-8 sequence: a lead byte and the
// continuation bytes (10xxxxxx) after it; a sequence cut short by the terminator counts as one
// character, and no helper reads past the terminator. A continuation byte is never taken for a
// space, a quote or a separator.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/paths.h"

char* TrimLeftSpaces(char* s);
char* TrimRightSpaces(char* s);
char* TrimSpaces(char* s);
size_t MbsCharCount(const char* s);
// 1-based byte position of the first occurrence of pattern in text, or 0.
size_t MbsFind(const char* pattern, const char* text);
// The first byte of the last character; the string itself when it is empty.
const char* MbsLastChar(const char* s);

// Writes item n (from 1) of a command line into dst (at least as long as the line); quoted
// tells whether the item was written in double quotes.
void ExtractToken(char* dst, const char* src, int n, bool* quoted);
// True when item n exists (it may be empty when written as two quotes).
bool GetToken(std::string& result, const char* line, int n);

// A Japanese text flowed into lines of at most width columns (a full-width character takes two):
// a line breaks between two characters that are not both ASCII, or at a space, never inside an
// ASCII word, and never before closing punctuation.
std::string FlowedJapanese(const std::string& text, size_t width);

// A size in bytes as a person reads it, in the program's language: "812 bytes", "481 KB",
// "12.3 MB", "4.1 GB" (KB = 1,024 bytes).
std::string BytesText(int64_t bytes);
// A count with its thousands apart: 492,916.
std::string GroupedDigits(int64_t n);

// Removes white space (space, tab, new line, ...) at both ends.
std::string TrimWhiteSpace(const std::string& s);

// The row for an item from the command line, a drop or the file dialog. A name without a
// folder is taken in the working directory (cwd, which ends in '/').
SourceRow MakeSourceRow(const std::string& item, const std::string& cwd);
// The working directory with a trailing '/'.
std::string CurrentDirectory();
// The window's settings file, for this working directory and
// environment (engine/settings.h).
std::string SettingsPath();
// The user's presets folder (engine/presets.h) by the environment; empty when it is unknown.
std::string UserPresetFolder();
