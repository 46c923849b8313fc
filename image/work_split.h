#pragma once
// Splitting work over threads and joining them: tasks 0..count-1 are taken in order by up to
// `threads` threads, the caller's among them. Every thread is joined before the call returns,
// whatever happens; when no further thread can be made, the threads there are do the rest. What a
// task throws stops the others' next tasks and is thrown again on the caller's thread.

#include <functional>

void SplitWork(int count, int threads, const std::function<void(int)>& task);

// The cores this process may run on (its affinity: taskset, a container's or a scheduler's
// share), at least 1.
int AvailableCores();
