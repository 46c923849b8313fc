#include "codecs/thread_budget.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> g_threads{1};
thread_local int t_threads = 0;  // this thread's own, while a CPictureThreads lives; 0: the run's
}  // namespace

void SetPictureThreads(int threads) { g_threads = std::max(1, threads); }
int PictureThreads() { return t_threads > 0 ? t_threads : g_threads.load(); }

CPictureThreads::CPictureThreads(int threads) : m_before(t_threads) { t_threads = std::max(1, threads); }
CPictureThreads::~CPictureThreads() { t_threads = m_before; }
