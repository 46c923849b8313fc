// The picture module: Qt's image reader behind four C functions, loaded by CPictureLoader. It is
// handed a file already opened, so names that are not UTF-8 read like any other; it accepts a
// picture only when the decoder read it whole; and it keeps the decoders' chatter (Qt's log,
// libpng's and libtiff's own prints) from the terminal, returning it as the reason instead.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "codecs/picture_service.h"
#include "io/failure.h"

namespace {

struct Picture {
    QImage image;  // premultiplied ARGB, upright
};

// A file's bytes, read from it once, that remember whether the decoder asked for bytes the file
// does not have: a read at the end of the file, or (for decoders that read exactly what the
// header promised, as BMP's does) any read that came back short. The size is peeked at and the
// picture read from these bytes, not from the file again.
class CWatchedFile : public QBuffer {
public:
    bool askedPastEnd = false;
    bool shortRead = false;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = QBuffer::readData(data, maxSize);
        if (maxSize > 0 && got == 0)
            askedPastEnd = true;
        else if (got >= 0 && got < maxSize)
            shortRead = true;
        return got;
    }
};

// What the decoders say while a picture is read. Qt's log comes through a message handler to
// the thread that reads; libpng and libtiff, under Qt's PNG and TIFF handlers, print straight
// to standard error, so for those formats standard error is borrowed for the one read (one
// such read at a time; the programs write their own messages through a copy of it).
std::mutex g_stderrLock;
thread_local std::string* t_messages = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void CollectMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_messages) {
        *t_messages += message.toStdString();
        *t_messages += '\n';
    } else if (g_previousHandler) {
        g_previousHandler(type, context, message);
    }
}

class CLogCapture {
public:
    explicit CLogCapture(std::string& messages)
    {
        static std::once_flag installed;
        std::call_once(installed, [] { g_previousHandler = qInstallMessageHandler(CollectMessage); });
        t_messages = &messages;
    }
    ~CLogCapture() { t_messages = nullptr; }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;
};

class CStderrCapture {
public:
    explicit CStderrCapture(std::string& messages) : m_messages(messages), m_lock(g_stderrLock)
    {
        std::fflush(stderr);
        m_capture = ::memfd_create("orrisvanthel-messages", MFD_CLOEXEC);
        m_saved = m_capture >= 0 ? ::dup(STDERR_FILENO) : -1;
        if (m_saved >= 0)
            ::dup2(m_capture, STDERR_FILENO);
    }
    ~CStderrCapture()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            char text[4096];
            const ssize_t n = ::pread(m_capture, text, sizeof text, 0);
            if (n > 0)
                m_messages.append(text, static_cast<size_t>(n));
        }
        if (m_capture >= 0)
            ::close(m_capture);
    }
    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

private:
    std::string& m_messages;
    std::lock_guard<std::mutex> m_lock;
    int m_capture = -1;
    int m_saved = -1;
};

void SetReason(char* reason, size_t size, const std::string& text)
{
    if (reason && size > 0) {
        std::strncpy(reason, text.c_str(), size - 1);
        reason[size - 1] = '\0';
    }
}

// The whole of an open file, read with pread; false when it is larger than the largest picture
// file the program reads (1 GiB) or a read fails.
bool ReadFileBytes(int fd, QByteArray& bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > (qint64{1} << 30))
        return false;
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(static_cast<qsizetype>(got));  // a file that shrank meanwhile is read as far as it goes
    return true;
}

// The extension of a name, lower case and without its dot.
QByteArray Suffix(const char* name)
{
    const char* slash = name ? std::strrchr(name, '/') : nullptr;
    const char* base = slash ? slash + 1 : name;
    const char* dot = base ? std::strrchr(base, '.') : nullptr;
    return dot ? QByteArray(dot + 1).toLower() : QByteArray();
}

// One attempt to read the whole picture; format empty to decide from the content. A JPEG that
// ends early still reads (libjpeg fills the rest grey) and says so in warning.
bool ReadWhole(CWatchedFile& file, const QByteArray& format, QImage& image, std::string& why, std::string& warning,
               std::string& messages)
{
    file.seek(0);
    file.askedPastEnd = file.shortRead = false;
    QImageReader reader(&file, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    const QByteArray found = reader.format();  // peeks at the start of the file
    std::optional<CStderrCapture> quiet;
    if (found == "png" || found == "tif" || found == "tiff")
        quiet.emplace(messages);
    const bool read = reader.read(&image) && !image.isNull();
    quiet.reset();
    if (!read) {
        why = found.isEmpty() || reader.error() == QImageReader::UnsupportedFormatError
            ? "not a picture this program reads"
            : "the picture is damaged or ends early";
        image = QImage();
        return false;
    }
    if (found == "jpeg" && (file.askedPastEnd || messages.find("Premature end") != std::string::npos)) {
        warning = "the file ends early; the missing rows are grey";
        return true;
    }
    if (file.askedPastEnd || (found == "bmp" && file.shortRead)) {
        why = "the file ends early";
        image = QImage();
        return false;
    }
    return true;
}

// Qt keeps the image plugins it loads until the process exits, and each belongs to the thread
// that first asked for it. A run's worker thread ends before that, and the plugins' objects
// then point at its freed thread data when exit deletes them. So pictures are read on threads
// of this module that never end: as many as there are cores, made as they are first needed.
class CReaderThreads {
public:
    // Runs task on one of the threads and waits for it; on the calling thread when none can be
    // made.
    void Run(const std::function<void()>& task)
    {
        Job job{&task};
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_idle == 0 && m_threads < MaxThreads()) {
            try {
                std::thread([this] { Serve(); }).detach();
                ++m_threads;
            } catch (const std::system_error&) {
            }
        }
        if (m_threads == 0) {
            hold.unlock();
            task();
            return;
        }
        m_queue.push_back(&job);
        m_work.notify_one();
        m_finished.wait(hold, [&] { return job.done; });
    }

private:
    struct Job {
        const std::function<void()>* task;
        bool done = false;
    };

    static int MaxThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

    [[noreturn]] void Serve()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            ++m_idle;
            m_work.wait(hold, [&] { return !m_queue.empty(); });
            --m_idle;
            Job* job = m_queue.front();
            m_queue.pop_front();
            hold.unlock();
            (*job->task)();
            hold.lock();
            job->done = true;
            m_finished.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_work, m_finished;
    std::deque<Job*> m_queue;
    int m_threads = 0;
    int m_idle = 0;
};

// Never destroyed: its threads wait on it until the process ends.
CReaderThreads& ReaderThreads()
{
    static CReaderThreads& threads = *new CReaderThreads;
    return threads;
}

// What a failure means to the program, beside its reason for the log.
constexpr int kNotAPicture = static_cast<int>(ReadVerdict::NotThisFormat);
constexpr int kDamaged = static_cast<int>(ReadVerdict::Damaged);
constexpr int kTooLarge = static_cast<int>(ReadVerdict::TooLarge);
constexpr int kNoMemory = static_cast<int>(ReadVerdict::OutOfMemory);

void* OpenPicture(int fd, const char* name, char* reason, size_t reasonSize, int* verdict)
{
    *verdict = kDamaged;
    // Large pictures are what a batch converter is for: allow up to 2 GiB of decoded pixels.
    QImageReader::setAllocationLimit(2048);
    // The whole file from its first byte, whatever the program's own readers read of it before.
    QByteArray bytes;
    if (fd < 0 || !ReadFileBytes(fd, bytes)) {
        SetReason(reason, reasonSize, "cannot read the file (larger than 1 GiB, or a read failed)");
        return nullptr;
    }
    CWatchedFile file;
    file.setBuffer(&bytes);
    if (!file.open(QIODevice::ReadOnly)) {
        SetReason(reason, reasonSize, "cannot open the file");
        return nullptr;
    }
    std::string messages, why, warning;
    QImage image;
    {
        const CLogCapture log(messages);
        // The size the header declares is held to the program's one limit before any pixel
        // memory is had: the image's rows of 24 bits must fit the 4 GiB its size fields describe.
        QSize declared;
        {
            QImageReader peek(&file);
            const QByteArray found = peek.format();
            std::optional<CStderrCapture> quiet;
            if (found == "png" || found == "tif" || found == "tiff")
                quiet.emplace(messages);
            declared = peek.size();
        }
        file.seek(0);
        const auto stride = ((uint64_t(std::max(0, declared.width())) * 24 + 31) / 32) * 4;
        if (declared.isValid() && stride * uint64_t(declared.height()) + 54 > 0xFFFFFFFFull) {
            SetReason(reason, reasonSize,
                      "the picture is too large (" + std::to_string(declared.width()) + " x " +
                          std::to_string(declared.height()) + ")");
            *verdict = kTooLarge;
            return nullptr;
        }
        // Content decides; a format without a signature (TGA) is then tried by its extension.
        const QByteArray suffix = Suffix(name);
        if (!ReadWhole(file, QByteArray(), image, why, warning, messages) && !suffix.isEmpty() &&
            QImageReader::supportedImageFormats().contains(suffix)) {
            // What the extension's decoder makes of a file that its content did not name is
            // worth a try, but says little when it fails: the first reason stands.
            std::string ignored, ignoredMessages;
            ReadWhole(file, suffix, image, ignored, warning, ignoredMessages);
        }
        // In place where the depth allows (a 32-bit picture), so the picture is held once.
        if (!image.isNull())
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    if (image.isNull()) {
        if (messages.find("out of memory") != std::string::npos)
            why = "not enough memory for the picture";
        else if (messages.find("Read Error") != std::string::npos || messages.find("Premature end") != std::string::npos)
            why = "the file ends early";
        if (why.empty())
            why = "not enough memory for the picture";
        *verdict = why == "not a picture this program reads"   ? kNotAPicture
                   : why == "not enough memory for the picture" ? kNoMemory
                                                                : kDamaged;
        SetReason(reason, reasonSize, why);
        return nullptr;
    }
    SetReason(reason, reasonSize, warning);
    // The picture crosses the module's C boundary as a plain pointer; Close deletes it.
    auto* picture = new (std::nothrow) Picture{std::move(image)};
    if (!picture) {
        SetReason(reason, reasonSize, "not enough memory for the picture");
        *verdict = kNoMemory;
    }
    return picture;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* OrrisvanthelPictureOpen(int fd, const char* name, char* reason,
                                                                    size_t reasonSize, int* verdict)
{
    void* picture = nullptr;
    ReaderThreads().Run([&] { picture = OpenPicture(fd, name, reason, reasonSize, verdict); });
    return picture;
}

__attribute__((visibility("default"))) void OrrisvanthelPictureSize(const void* picture, int* width, int* height)
{
    const auto* p = static_cast<const Picture*>(picture);
    *width = p ? p->image.width() : 0;
    *height = p ? p->image.height() : 0;
}

// Composites the picture, scaled by nearest pixel, over the blue-green-red rows of an image.
__attribute__((visibility("default"))) void OrrisvanthelPictureRender(const void* picture, uint8_t* top, int stride,
                                                                     int imageWidth, int imageHeight, int x, int y,
                                                                     int width, int height)
{
    const auto* p = static_cast<const Picture*>(picture);
    if (!p || width <= 0 || height <= 0)
        return;
    const QImage& src = p->image;
    const QImage scaled = (src.width() == width && src.height() == height)
        ? src
        : src.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int j = 0; j < height; ++j) {
        const int dy = y + j;
        if (dy < 0 || dy >= imageHeight)
            continue;
        const auto* in = reinterpret_cast<const QRgb*>(scaled.constScanLine(j));
        uint8_t* out = top + static_cast<ptrdiff_t>(dy) * stride;
        for (int i = 0; i < width; ++i) {
            const int dx = x + i;
            if (dx < 0 || dx >= imageWidth)
                continue;
            const QRgb c = in[i];
            const int keep = 255 - qAlpha(c);
            uint8_t* px = out + 3 * dx;
            px[0] = static_cast<uint8_t>(qBlue(c) + (px[0] * keep + 127) / 255);
            px[1] = static_cast<uint8_t>(qGreen(c) + (px[1] * keep + 127) / 255);
            px[2] = static_cast<uint8_t>(qRed(c) + (px[2] * keep + 127) / 255);
        }
    }
}

__attribute__((visibility("default"))) size_t OrrisvanthelPictureSuffixes(char* out, size_t size)
{
    std::string list;
    ReaderThreads().Run([&] {
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            list += (list.empty() ? "" : " ") + format.toLower().toStdString();
    });
    if (size > 0) {
        const size_t n = std::min(list.size(), size - 1);
        std::memcpy(out, list.data(), n);
        out[n] = '\0';
    }
    return list.size();
}

__attribute__((visibility("default"))) void OrrisvanthelPictureClose(void* picture)
{
    delete static_cast<Picture*>(picture);
}
}
