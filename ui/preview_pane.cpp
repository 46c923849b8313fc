/*
 * Converts a chosen file on a worker thread and paints it above its result. Request leaves at most
 * one waiting job in m_next under m_mutex; Work takes it, converts it without the lock and posts
 * the result to Show on the widget's thread. Request and Clear both raise m_asked, and Show drops
 * a result whose number no longer matches. The pictures and captions are set and painted on the
 * widget's thread, so they need no lock.
 */
#include "ui/preview_pane.h"

#include <QPainter>

#include "app/reasons.h"
#include "app/strings.h"
#include "engine/preview.h"
#include "io/catalog.h"
#include "io/language.h"
#include "ui/skin_region.h"

namespace {

QString Said(const CReason& text) { return QString::fromStdString(OwnText(text)); }

// The pictures are kept no larger than a wide screen's preview needs.
constexpr int kShownEdge = 1024;
constexpr int kReadBox = 512;

// Gives a null image when there are no pixels or DibToImage refuses the depth; paintEvent then
// draws no picture. The size test matters because scaled() would also enlarge: 4000 x 2000 becomes
// 1024 x 512, while 300 x 200 stays as it is.
QImage Shown(const std::unique_ptr<CDib>& dib)
{
    if (!dib || !dib->GetBits())
        return {};
    const QImage image = DibToImage(*dib);
    return image.width() > kShownEdge || image.height() > kShownEdge
               ? image.scaled(kShownEdge, kShownEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
               : image;
}

// Why the file could not be made, as the log says it.
QString FailureCaption(const CFailure& failure)
{
    const CFileReport report{failure, {}, {}};
    return Said("could not be converted") + "\n" +
           QString::fromStdString(OwnTextsInJapanese(ProgramLanguage()) ? JapaneseReport(report) : ReportText(report));
}

}  // namespace

// One finished preview. The worker fills it and leaves it alone once posted, so its fields need no
// lock. It holds QImage, which may be used outside the GUI thread, unlike QPixmap.
struct CPreviewPane::CMade {
    uint64_t number = 0;
    std::string source;
    bool made = false;
    int64_t bytes = 0;
    QImage before, after;
    QString sourceCaption, outputCaption;
};

CPreviewPane::CPreviewPane(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Clear();
    // Started in the constructor's body, when all members are initialised, even those declared
    // after m_worker.
    m_worker = std::thread([this] { Work(); });
}

CPreviewPane::~CPreviewPane()
{
    {
        // Set under the lock, or the worker could test the flag, miss the wake and sleep on while
        // join() waits.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_next.reset();
    }
    m_wake.notify_all();
    // Must come before the members go, since the worker uses them; destroying a joinable
    // std::thread would also end the program.
    m_worker.join();
}

void CPreviewPane::Request(const CSettings& options, const std::string& source)
{
    {
        std::lock_guard lock(m_mutex);
        // With 5 being converted and 6 waiting, a new request 7 overwrites 6, which is never
        // converted, and Show later drops 5 because m_asked is 7.
        m_next = CAsked{options, source, ++m_asked};
    }
    m_busy = true;
    m_wake.notify_all();
    update();
}

void CPreviewPane::Clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_next.reset();
        ++m_asked;  // a preview in hand is not shown
    }
    // Show returns early for a dropped preview and would not reset m_busy, so it is done here.
    m_busy = m_made = false;
    m_outputBytes = 0;
    m_shownSource.clear();
    m_before = m_after = QImage();
    m_sourceCaption = Said("Choose a file in the list to see it here with what it becomes");
    m_outputCaption.clear();
    update();
}

void CPreviewPane::Work()
{
    for (;;) {
        CAsked asked;
        {
            std::unique_lock lock(m_mutex);
            // The condition is tested before sleeping, so a job left during the last conversion is
            // taken at once.
            m_wake.wait(lock, [this] { return m_stop || m_next; });
            if (m_stop)
                return;
            asked = std::move(*m_next);
            // A moved-from optional still counts as holding a value; without the reset the loop
            // would run again on an emptied job.
            m_next.reset();
        }
        const CPreview preview = MakePreview(asked.options, asked.source, kReadBox);
        auto made = std::make_shared<CMade>();
        made->number = asked.number;
        made->source = asked.source;
        made->made = preview.made;
        made->bytes = preview.output.bytes;
        made->before = Shown(preview.source.picture);
        made->after = Shown(preview.output.picture);
        if (preview.source.width > 0)
            made->sourceCaption = Said({"Source: {1} x {2}, {3}",
                                        {std::to_string(preview.source.width), std::to_string(preview.source.height),
                                         BytesText(preview.source.bytes)}});
        if (preview.made) {
            made->outputCaption = Said({"Output: {1} x {2}, {3} ({4} bytes)",
                                        {std::to_string(preview.output.width), std::to_string(preview.output.height),
                                         BytesText(preview.output.bytes), GroupedDigits(preview.output.bytes)}});
            if (preview.chosenQuality > 0)
                made->outputCaption += Said({" (quality {1})", {std::to_string(preview.chosenQuality)}});
            if (made->after.isNull())
                made->outputCaption += "\n" + Said("The output cannot be shown here, but it was made");
        } else
            made->outputCaption = FailureCaption(preview.failure);
        // Queued, so the lambda runs in the widget's event loop; its copy of the shared pointer
        // keeps the result alive until then.
        QMetaObject::invokeMethod(this, [this, made] { Show(made); }, Qt::QueuedConnection);
    }
}

void CPreviewPane::Show(const std::shared_ptr<CMade>& made)
{
    {
        std::lock_guard lock(m_mutex);
        // Returning here leaves m_busy as the newer Request or Clear set it.
        if (made->number != m_asked)
            return;  // a newer one is asked for
    }
    m_busy = false;
    m_made = made->made;
    m_outputBytes = made->bytes;
    m_shownSource = made->source;
    m_before = made->before;
    m_after = made->after;
    m_sourceCaption = made->sourceCaption;
    m_outputCaption = made->outputCaption;
    update();
    // Emitted after the lock is released, so a connected slot may call Request or Clear, which
    // take the same non-recursive mutex.
    emit shown();
}

void CPreviewPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xE0, 0xE0, 0xE0));
    const int captionHeight = 2 * fontMetrics().height() + 6;
    const int half = height() / 2;
    // The lower half takes the odd pixel: a height of 401 gives 200 and 201.
    const QRect halves[] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    const QImage* pictures[] = {&m_before, &m_after};
    const QString* captions[] = {&m_sourceCaption, &m_outputCaption};
    for (int i = 0; i < 2; ++i) {
        const QRect box = halves[i].adjusted(6, 6, -6, -captionHeight);
        const QImage& picture = *pictures[i];
        // In a very small pane the box shrinks to nothing or below, and only the captions are
        // drawn.
        if (!picture.isNull() && box.width() > 0 && box.height() > 0) {
            // Small pictures are enlarged pixel for pixel, larger ones smoothly made to fit.
            const QSize fitted = picture.size().scaled(box.size(), Qt::KeepAspectRatio);
            // Centres the picture: 100 x 50 in a 300 x 300 box is fitted to 300 x 150 and starts
            // 75 below the box's top.
            const QRect at(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                           fitted.width(), fitted.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform, fitted.width() < picture.width());
            p.drawImage(at, picture);
            p.setPen(QColor(0x60, 0x60, 0x60));
            p.drawRect(at.adjusted(-1, -1, 0, 0));
        }
        p.setPen(Qt::black);
        const QRect caption(halves[i].x() + 6, halves[i].bottom() - captionHeight + 2, halves[i].width() - 12,
                            captionHeight - 4);
        QString text = *captions[i];
        // The earlier pictures stay while a new preview is made; only the lower caption gives way.
        if (m_busy && i == 1)
            text = Said("Making the preview...");
        p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    }
}
