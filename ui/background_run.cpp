/*
 * Runs the batch on a second thread while the calling thread serves it from a local event loop.
 * Host calls and row lookups go through the relay, which queues them to an object of the calling
 * thread and blocks the worker until they are done. The last thing queued ends the loop, and the
 * result is read after the join.
 */
#include "ui/background_run.h"

#include <QEventLoop>
#include <QObject>

#include <thread>
#include <type_traits>

namespace {

// Carries each call from the worker to an object on the window's thread and waits for it.
class CWindowThreadHost : public IBatchHost {
public:
    CWindowThreadHost(IBatchHost& host, QObject& windowThread) : m_host(host), m_windowThread(windowThread) {}

    // Must not be called on windowThread's own thread: a blocking queued call to oneself
    // deadlocks.
    template <class Call> auto OnWindowThread(Call call)
    {
        if constexpr (std::is_void_v<decltype(call())>) {
            QMetaObject::invokeMethod(&m_windowThread, call, Qt::BlockingQueuedConnection);
        } else {
            // The lambda can fill this local by reference because the call returns only after it
            // has run.
            decltype(call()) result{};
            QMetaObject::invokeMethod(
                &m_windowThread, [&] { result = call(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    CSettings ReadOptions() override
    {
        return OnWindowThread([&] { return m_host.ReadOptions(); });
    }
    void AppendLog(const std::string& text) override
    {
        OnWindowThread([&] { m_host.AppendLog(text); });
    }
    void SetProgress(int position) override
    {
        OnWindowThread([&] { m_host.SetProgress(position); });
    }
    // The window's own event loop runs throughout.
    void PumpMessages() override {}
    bool AbortRequested() override
    {
        return OnWindowThread([&] { return m_host.AbortRequested(); });
    }
    void FileStarting(int index, const std::string& source) override
    {
        OnWindowThread([&] { m_host.FileStarting(index, source); });
    }
    void Report(const std::string& source, const CFileReport& report) override
    {
        OnWindowThread([&] { m_host.Report(source, report); });
    }

private:
    IBatchHost& m_host;
    QObject& m_windowThread;
};

}  // namespace

CBatchResult RunInBackground(IBatchHost& host, int count, const std::function<SourceRow(int)>& rowAt,
                             const CBatchPlan& plan)
{
    // Created here so that it belongs to the calling thread, where calls queued to it run.
    QObject windowThread;
    QEventLoop loop;
    CWindowThreadHost relay(host, windowThread);
    CBatchResult result;
    std::thread worker([&] {
        result = RunBatch(
            relay, count, [&](int i) { return relay.OnWindowThread([&] { return rowAt(i); }); }, plan);
        // Queued, so it takes effect once the loop runs even if the run ends before it starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Must come before the join: a worker waiting for a queued call could not end while this
    // thread handled no events.
    loop.exec();
    worker.join();
    return result;
}
