#pragma once
// A watched folder: once the sources are converted, orrisvanthel-batch keeps watching the folders
// given (inotify) and converts each picture that appears in them once it is whole: closed after
// writing, or moved in. Ctrl+C or SIGTERM ends it after the files in hand.

#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/settings.h"

// Watches the folders (and, with tree, the folders below them, new ones too) until interrupted;
// each gathering of new pictures is converted as a run of its own, with the skip rule, so a
// picture whose output is there is not converted again. Answers whether every one converted.
bool WatchFolders(const std::vector<std::string>& folders, bool tree, CSettings options, const CBatchPlan& plan);
