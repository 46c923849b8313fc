#pragma once
// A run on a worker thread while the window's thread keeps its event loop going, so the window
// repaints, moves and takes Abort while a file is being converted.

#include <functional>

#include "engine/batch.h"

// RunBatch on a worker thread; returns when the run has ended. Every call the run makes on host,
// and every rowAt, is carried out on the calling thread, one at a time and in the run's order, so
// the host sees the run exactly as it would from RunBatch itself.
CBatchResult RunInBackground(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                             const CBatchPlan& plan = {});
