#pragma once
// The hand-out queue of a run that converts several files at once.

#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// The hand-out queue: workers that convert the files handed to them, one at a time each. Files
// are known by their place in the list; slots (a place modulo the ring) say which are done.
class CHandOut {
public:
    CHandOut(int jobs, int slots, std::function<void(int)> convert)
        : m_done(static_cast<size_t>(slots), 0), m_limit(jobs), m_convert(std::move(convert))
    {
        for (int j = 0; j < jobs; ++j)
            m_workers.emplace_back([this](std::stop_token stop) { Serve(stop); });
    }
    // The workers are asked to stop and joined however the run ends (std::jthread).
    ~CHandOut() = default;
    CHandOut(const CHandOut&) = delete;
    CHandOut& operator=(const CHandOut&) = delete;

    bool AllBusy()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_busy >= m_limit;
    }
    // From now on one file at a time.
    void OneAtATime()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_limit = 1;
    }
    void Hand(int i)
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(i);
            ++m_busy;
        }
        m_changed.notify_all();
    }
    // Waits until file i is done or, when another file could be handed out, a worker is free;
    // answers whether file i is done.
    bool WaitFor(int i, bool couldHandMore)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] {
            return Done(i) || (couldHandMore && m_busy < m_limit);
        });
        return Done(i);
    }
    // Waits until more files are done than finished, or, when another file could be handed out,
    // a worker is free, or the deadline has passed; at once when nothing is in hand.
    void WaitForAnother(int finished, bool couldHandMore, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_until(hold, deadline, [&] {
            return m_finished != finished || m_busy == 0 || (couldHandMore && m_busy < m_limit);
        });
    }
    bool Busy()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_busy > 0;
    }
    int Finished()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_finished;
    }
    // Waits until no file is in hand.
    void WaitIdle()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_busy == 0; });
    }
    // Whether file i is done (it may be read then without the workers).
    bool IsDone(int i)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return Done(i);
    }
    // The slot of file i is free for another file (or for i again).
    void Clear(int i)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_done[Slot(i)] = 0;
    }

private:
    size_t Slot(int i) const { return static_cast<size_t>(i) % m_done.size(); }
    bool Done(int i) const { return m_done[Slot(i)] != 0; }

    void Serve(const std::stop_token& stop)
    {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                if (!m_changed.wait(hold, stop, [&] { return !m_queue.empty(); }))
                    return;
                i = m_queue.front();
                m_queue.pop_front();
            }
            m_convert(i);
            {
                const std::lock_guard<std::mutex> hold(m_lock);
                m_done[Slot(i)] = 1;
                --m_busy;
                ++m_finished;
            }
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::deque<int> m_queue;
    std::vector<char> m_done;
    int m_busy = 0;  // handed out and not yet done
    int m_finished = 0;  // files done in all
    int m_limit;  // files in hand at most
    std::function<void(int)> m_convert;
    std::vector<std::jthread> m_workers;  // last: stopped and joined first
};
