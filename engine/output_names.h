#pragma once
// The names of a run's outputs: a source's own name with the output's extension, never one that
// is taken (x.bmp, x_1.bmp, ...), and the names runs have given to which source.

#include <map>
#include <mutex>
#include <string>

// The extension of the format's output files: ".bmp", ".jpg", ...
const char* OutputExtension(int desFormat);
// The source's file name without folder and extension (from the last dot).
std::string SourceBaseName(const std::string& source);
// folder + base + extension, or base_1, base_2, ... until the name is free: nothing at all has
// it, a folder or a dangling symbolic link included.
std::string ChooseOutputPath(const std::string& desFolder, const std::string& base, int desFormat);
// Output name k of the sequence: base + extension for 0, base_k + extension after.
std::string OutputPathAt(const std::string& desFolder, const std::string& base, int desFormat, long k);


// The names runs have given, and to which source: a name taken before the run began (which
// --if-exists skip passes over) is told from one that an earlier file took (x.png and x.jpg both
// making x.bmp: the second still gets x_1). A run keeps its own; runs that share one (a watch's)
// also take a name made for the same source as that source done.
class CRunNames {
public:
    explicit CRunNames(bool sameSourceIsDone = false) : m_sameSourceIsDone(sameSourceIsDone) { }
    void Add(const std::string& path, const std::string& source);
    // Whether the name was made by these runs for another file than source (or, unless the same
    // source counts as done, for any file).
    bool MadeForAnother(const std::string& path, const std::string& source);

private:
    bool m_sameSourceIsDone;
    std::mutex m_lock;
    std::map<std::string, std::string> m_names;  // name -> the source it was made for
};
