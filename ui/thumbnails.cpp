/*
 * Requests queue up under a mutex, and one worker thread takes them oldest first, reads and
 * shrinks each picture, then posts it to the object's own thread. An era number travels with each
 * request, so a result from before a Forget is dropped on delivery.
 */
#include "ui/thumbnails.h"

#include "engine/preview.h"
#include "ui/skin_region.h"

CThumbnails::CThumbnails(int edge, std::function<void(const std::string&, const QImage&)> made)
    : m_edge(edge), m_made(std::move(made))
{
    m_worker = std::thread([this] { Work(); });
}

CThumbnails::~CThumbnails()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_asked.clear();
    }
    m_wake.notify_all();
    // Work uses the members, so it must end before they are destroyed.
    m_worker.join();
}

void CThumbnails::Ask(const std::string& key, const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_asked.emplace_back(key, path);
    }
    m_wake.notify_all();
}

void CThumbnails::Forget()
{
    std::lock_guard lock(m_mutex);
    m_asked.clear();
    // Clearing the queue can't reach a picture already taken from it; the new era does.
    ++m_era;
}

void CThumbnails::Work()
{
    for (;;) {
        std::pair<std::string, std::string> asked;
        uint64_t era = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_asked.empty(); });
            if (m_stop)
                return;
            asked = std::move(m_asked.front());
            m_asked.pop_front();
            era = m_era;
        }
        // The lock is released here, so Ask and Forget needn't wait for a slow read.
        CPreviewSide side;
        if (!ReadPictureToShow(asked.second, m_edge, side) || !side.picture)
            continue;
        // With an edge of 96, 4000 x 3000 becomes 96 x 72; smaller pictures are enlarged.
        const QImage picture =
            DibToImage(*side.picture).scaled(m_edge, m_edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            this,
            [this, era, key = asked.first, picture] {
                std::unique_lock lock(m_mutex);
                if (era != m_era)
                    return;
                // m_made may call Ask or Forget, which lock this same non-recursive mutex.
                lock.unlock();
                m_made(key, picture);
            },
            Qt::QueuedConnection);
    }
}
