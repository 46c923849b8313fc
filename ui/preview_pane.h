#pragma once
// The preview: the chosen file above, what it becomes at the window's settings below, each with
// its size in pixels and bytes. It is made on a thread of its own by the same conversion a run
// does, into memory, so the window never waits for it; a newer request replaces one not yet
// begun, and an older result is never shown over a newer one.

#include <QImage>
#include <QString>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/settings.h"

class CPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit CPreviewPane(QWidget* parent = nullptr);
    ~CPreviewPane() override;  // waits for a preview in hand to end

    void Request(const CSettings& options, const std::string& source);
    // Nothing chosen: the pane says how to choose.
    void Clear();

    // What the pane shows, for tests.
    bool Busy() const { return m_busy; }
    bool Made() const { return m_made; }
    int64_t OutputBytes() const { return m_outputBytes; }
    const QString& SourceCaption() const { return m_sourceCaption; }
    const QString& OutputCaption() const { return m_outputCaption; }
    const std::string& Source() const { return m_shownSource; }
    bool HasPictures() const { return !m_before.isNull() && !m_after.isNull(); }

signals:
    // A preview was shown.
    void shown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct CAsked {
        CSettings options;
        std::string source;
        uint64_t number;
    };
    struct CMade;
    void Work();
    void Show(const std::shared_ptr<CMade>& made);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<CAsked> m_next;
    uint64_t m_asked = 0;  // requests made so far; the one shown is the latest
    bool m_stop = false;
    std::thread m_worker;  // last: it starts when all above are ready

    bool m_busy = false, m_made = false;
    int64_t m_outputBytes = 0;
    std::string m_shownSource;
    QImage m_before, m_after;
    QString m_sourceCaption, m_outputCaption;
};
