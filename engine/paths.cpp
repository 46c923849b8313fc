/*
 * Joins and splits paths as plain text, without touching the file system.
 */
#include "engine/paths.h"

std::string AddPathSeparator(const std::string& path)
{
    if (!path.empty() && path.back() == '/')
        return path;
    return path + '/';
}

SplitPathParts SplitPath(const std::string& path)
{
    SplitPathParts parts;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.dir = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    // The search covers only the name, so "a.b/c" has no extension, while ".rc" gives an empty
    // base name.
    const size_t dot = name.rfind('.');
    parts.fname = dot == std::string::npos ? name : name.substr(0, dot);
    parts.ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return parts;
}
