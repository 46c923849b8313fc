#pragma once
// Words drawn on every picture: a template with the name template's placeholders and the
// source's own EXIF words ({exif:Artist}), shaped by HarfBuzz in a font fontconfig finds for every
// character in them (so Japanese draws as Japanese), drawn by FreeType with a thin dark outline so
// that they read on any background.

#include <string>

#include "engine/name_template.h"
#include "io/reason.h"

class CDib;
struct CEdits;

// The words a template makes for a file: {name} {ext} {folder} {n} {n:04} {page} {w} {h} {date}
// {date:FMT} as in names, {exif:TAG} the source's EXIF text (Artist, Copyright,
// ImageDescription, Make, Model, Software; empty when it has none), {{ and }} braces. False with
// why for a template that is not one.
bool TextOfTemplate(const std::string& text, const CNameFacts& facts, const std::string& exif, std::string& made,
                    CReason& why);
// Why a template, or a colour (RRGGBB or RRGGBBAA), cannot be used; none when it can.
CReason TextTemplateProblem(const std::string& text);
CReason TextColourProblem(const std::string& text);

// The font file fontconfig gives for a pattern ("DejaVu Sans:bold"; empty: the desktop's sans)
// that has every character of words; empty when there is none.
std::string FontFileFor(const std::string& pattern, const std::string& words);

// Draws the edits' text on the 24-bit picture (its alpha, when kept, made opaque under the
// words). False with the reason noted.
bool AddText(CDib& picture, CDib* alpha, bool premultiplied, const CEdits& edits, const std::string& exif);
