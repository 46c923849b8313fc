#pragma once
// The libraries the formats are read and written with, as the About box names them: each one's
// name, the version this process runs with, and its licence.

#include <string>
#include <vector>

struct CLibraryUsed {
    std::string name;
    std::string version;
    std::string licence;
};

std::vector<CLibraryUsed> LibrariesUsed();
