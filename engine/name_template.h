#pragma once
// What an output is called: a template of text and placeholders that makes the name (without its
// extension) of each output, below the folder it goes into. '/' in it makes subfolders.
//   {name}    the source's name without its extension
//   {ext}     the source's extension, without the dot
//   {folder}  the name of the folder the source is in
//   {n}       the file's number in the run, from 1 in list order; {n:04} pads it with zeros to 4
//   {page}    the page of a source of several, each written alone (--pages all); {page:03} pads it
//   {w} {h}   the output's width and height
//   {date}    the date the photo was taken (EXIF), else the source's modification time, as
//             %Y%m%d; {date:FMT} with any strftime fields
//   {{ }}     a brace
// The default, {name}, makes the names outputs have always had.

#include <ctime>
#include <optional>
#include <string>

#include "io/reason.h"
#include <vector>

constexpr const char* kDefaultNameTemplate = "{name}";

// What a name may be made of, for one file.
struct CNameFacts {
    std::string name, ext, folder;
    int number = 0;
    int page = 0;  // of a source of several written a page at a time; 0: none
    int width = 0, height = 0;
    std::optional<std::tm> taken;  // from the EXIF block: the wall-clock time the camera stated
    time_t modified = 0;  // the source's, for a date when none was taken
};

class CNameTemplate {
public:
    // Reads the template; false with why when it is not one (an unknown or unclosed placeholder,
    // a name that would leave the destination: absolute, or with a ".." folder).
    bool Parse(const std::string& text, CReason& why);
    // Whether its names need the converted picture ({w}, {h}) or what the source says ({date}).
    bool NeedsPicture() const { return m_needsPicture; }
    bool NeedsDate() const { return m_needsDate; }
    bool NeedsFolder() const { return m_needsFolder; }
    bool NamesPages() const { return m_namesPages; }
    // The name for a file, relative to its output folder ("2024/05/IMG_0001"); false, with why,
    // when what it makes has a folder "." or ".." (a date format that writes one) or no name
    // after its last folder.
    bool Compose(const CNameFacts& facts, std::string& name, CReason& why) const;

private:
    enum class Field { Text, Name, Ext, Folder, Number, Page, Width, Height, Date };
    struct Piece {
        Field field;
        std::string text;  // Text: the words; Date: the strftime format
        int digits = 0;  // Number: the width zeros pad it to
    };
    std::vector<Piece> m_pieces;
    bool m_needsPicture = false;
    bool m_needsDate = false;
    bool m_needsFolder = false;
    bool m_namesPages = false;
};

// Why a template cannot be used, composed for a sample file as well as read; empty when it can.
CReason NameTemplateProblem(const std::string& text);

// A folder's own name (the last of its path, which may end in '/'), "." and ".." resolved; empty
// for the root.
std::string FolderNameOf(const std::string& folder);
