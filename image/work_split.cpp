#include "image/work_split.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void SplitWork(int count, int threads, const std::function<void(int)>& task)
{
    std::atomic<int> next{0};
    // What a task throws (memory running out) ends the work and reaches the caller, on its own
    // thread, once every thread is joined: a thread of its own would end the program.
    std::mutex lock;
    std::exception_ptr thrown;
    const auto work = [&] {
        try {
            for (int i = next++; i < count; i = next++)
                task(i);
        } catch (...) {
            next = count;
            const std::lock_guard<std::mutex> hold(lock);
            if (!thrown)
                thrown = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        const int helping = std::min(count, std::max(1, threads)) - 1;
        for (int t = 0; t < helping; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
    }  // the helpers join here
    if (thrown)
        std::rethrow_exception(thrown);
}

int AvailableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
