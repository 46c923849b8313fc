#include "codecs/thread_budget.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> g_threads{1};
}  // namespace

void SetPictureThreads(int threads) { g_threads = std::max(1, threads); }
int PictureThreads() { return g_threads.load(); }
