#include "cli/sources.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "app/strings.h"
#include "cli/pipes.h"
#include "engine/folder_tree.h"
#include "io/file.h"

namespace {

void AddSource(const std::string& source, const std::string& cwd, bool tree, std::vector<SourceRow>& rows,
               CFolderNotes& notes)
{
    if (IsFolder(source)) {
        const auto inside = FolderRows(source, tree, &notes.unlisted, &notes.leftOut);
        rows.insert(rows.end(), inside.begin(), inside.end());
    } else {
        rows.push_back(MakeSourceRow(source, cwd));
    }
}

// The names of a list: every line (one CR before its LF dropped), or every NUL-ended name; empty
// ones are skipped.
bool ReadList(const std::string& path, bool nulSeparated, std::vector<std::string>& names, std::string& problem)
{
    const int fd = path == "-" ? STDIN_FILENO : OpenStreamForReading(path.c_str());
    if (fd < 0) {
        problem = "cannot read the list " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    if (!ReadToEnd(fd, text))
        problem = "cannot read the list " + path + ": " + std::strerror(errno);
    if (fd != STDIN_FILENO)
        ::close(fd);
    const char end = nulSeparated ? '\0' : '\n';
    for (size_t start = 0; start < text.size();) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos)
            stop = text.size();
        size_t length = stop - start;
        // A list written on another system ends its lines with CR LF: the CR is no part of the name.
        if (!nulSeparated && length > 0 && text[stop - 1] == '\r')
            --length;
        if (length > 0)
            names.push_back(text.substr(start, length));
        start = stop + 1;
    }
    return problem.empty();
}

}  // namespace

bool GatherSources(const CCommandLine& line, const std::string& cwd, bool tree, std::vector<SourceRow>& rows,
                   std::string& problem, CFolderNotes& notes)
{
    for (const std::string& source : line.sources)
        if (source == "-")
            rows.push_back(MakeSourceRow(kStandardInputPath, cwd));
        else
            AddSource(source, cwd, tree, rows, notes);
    if (line.filesFrom) {
        std::vector<std::string> names;
        if (!ReadList(*line.filesFrom, line.nulSeparated, names, problem))
            return false;
        for (const std::string& name : names)
            AddSource(name, cwd, tree, rows, notes);
    }
    if (line.shardCount > 0) {
        // Every run sorts the same list the same way and keeps every N-th row from its own
        // place on, so the parts are disjoint and together cover the list.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const SourceRow& a, const SourceRow& b) { return a.Path() < b.Path(); });
        // {n} is a file's place in the whole sorted list, so the shards together make the names
        // one run would.
        std::vector<SourceRow> part;
        for (size_t i = static_cast<size_t>(line.shardIndex - 1); i < rows.size();
             i += static_cast<size_t>(line.shardCount)) {
            part.push_back(rows[i]);
            part.back().number = static_cast<int>(std::min<size_t>(i + 1, INT_MAX));
        }
        rows = std::move(part);
    }
    return true;
}
