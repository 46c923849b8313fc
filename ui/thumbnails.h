#pragma once
// Small pictures of the listed files, read one after another on a thread of their own so that a
// folder of 500 photos lists at once and its pictures follow.

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CThumbnails : public QObject {
    Q_OBJECT
public:
    // made is called on this object's thread with the key asked for and the picture (edge x edge
    // at most); a file that cannot be read gives none.
    CThumbnails(int edge, std::function<void(const std::string& key, const QImage& picture)> made);
    ~CThumbnails() override;  // waits for the file in hand
    void Ask(const std::string& key, const std::string& path);
    // The files asked for and not yet begun are left.
    void Forget();

private:
    void Work();
    const int m_edge;
    std::function<void(const std::string&, const QImage&)> m_made;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::string, std::string>> m_asked;
    uint64_t m_era = 0;  // Forget starts a new one: pictures of an earlier one are not handed on
    bool m_stop = false;
    std::thread m_worker;
};
