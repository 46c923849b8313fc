#include "ui/window_door.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kGreeting[] = "orrisvanthel-door 1";
// A message larger than this is no list of files.
constexpr size_t kMostBytes = size_t{64} << 20;
constexpr int kLengthBytes = 8;
constexpr char kTaken = 'y';

// A folder of the user's own that no one else can enter or replace.
bool PrivateFolder(const std::string& path)
{
    struct stat st{};
    return !path.empty() && path[0] == '/' && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The display the window shows on, as a word for a file name.
std::string DisplayWord()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    std::string word = wayland && *wayland ? wayland : x11 && *x11 ? x11 : "";
    for (char& c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            c = '_';
    return word;
}

// The length a message's first bytes give its body.
uint64_t DeclaredLength(const std::string& bytes)
{
    uint64_t length = 0;
    for (int i = 0; i < kLengthBytes && static_cast<size_t>(i) < bytes.size(); ++i)
        length |= uint64_t{static_cast<unsigned char>(bytes[static_cast<size_t>(i)])} << (8 * i);
    return length;
}

}  // namespace

std::string WindowDoorPath()
{
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && PrivateFolder(runtime))
        folder = runtime;
    else {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/orrisvanthel-" + std::to_string(::getuid());
        ::mkdir(folder.c_str(), 0700);  // a folder there already must pass the same test
        if (!PrivateFolder(folder))
            return {};
    }
    const std::string display = DisplayWord();
    const std::string path = folder + "/orrisvanthel-door" + (display.empty() ? "" : "-" + display);
    return path.size() < sizeof(sockaddr_un{}.sun_path) ? path : std::string();
}

std::string DoorMessage(const CHandedItems& handed)
{
    // Names are bytes and may hold any but the zero byte: each field ends with one.
    std::string body = std::string(kGreeting) + '\0' + handed.preset + '\0';
    for (const std::string& item : handed.items)
        body += item + '\0';
    std::string message(kLengthBytes, '\0');
    for (int i = 0; i < kLengthBytes; ++i)
        message[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint64_t>(body.size()) >> (8 * i)) & 0xFF);
    return message + body;
}

bool ReadDoorMessage(const std::string& bytes, CHandedItems& handed)
{
    if (bytes.size() <= kLengthBytes || DeclaredLength(bytes) != bytes.size() - kLengthBytes || bytes.back() != '\0')
        return false;
    std::vector<std::string> fields;
    size_t start = kLengthBytes;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes.substr(start, end - start));
    if (fields.size() < 2 || fields[0] != kGreeting)
        return false;
    handed.preset = fields[1];
    handed.items.assign(fields.begin() + 2, fields.end());
    return true;
}

bool HandToRunningWindow(const CHandedItems& handed)
{
    const std::string path = WindowDoorPath();
    if (path.empty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(1000))
        return false;
    const std::string message = DoorMessage(handed);
    socket.write(message.data(), static_cast<qint64>(message.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(10000))
            return false;
    // The window says it has them; without that word this start opens a window of its own, so
    // that no file is lost (at worst some are listed twice).
    char answer = 0;
    return socket.waitForReadyRead(10000) && socket.read(&answer, 1) == 1 && answer == kTaken;
}

CWindowDoor::CWindowDoor(std::function<void(const CHandedItems&)> handedIn, QObject* parent)
    : QObject(parent), m_handedIn(std::move(handedIn))
{ }

CWindowDoor::~CWindowDoor() = default;

bool CWindowDoor::Open()
{
    const std::string path = WindowDoorPath();
    if (path.empty())
        return false;
    // The folder keeps others out; socket options would make Qt put the socket in place by a
    // rename, over one a running window holds.
    auto server = std::make_unique<QLocalServer>();
    const QString name = QString::fromStdString(path);
    if (!server->listen(name)) {
        // A socket left by a window that ended without closing it answers no one: take its place,
        // unless a window answers there after all.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500))
            return false;
        QLocalServer::removeServer(name);
        if (!server->listen(name))
            return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, [this] { TakeVisitor(); });
    m_server = std::move(server);
    return true;
}

void CWindowDoor::TakeVisitor()
{
    while (QLocalSocket* visitor = m_server->nextPendingConnection()) {
        connect(visitor, &QLocalSocket::disconnected, visitor, &QObject::deleteLater);
        auto received = std::make_shared<std::string>();
        connect(visitor, &QLocalSocket::readyRead, this, [this, visitor, received] {
            const QByteArray bytes = visitor->readAll();
            received->append(bytes.constData(), static_cast<size_t>(bytes.size()));
            if (received->size() < kLengthBytes)
                return;
            const uint64_t length = DeclaredLength(*received);
            CHandedItems handed;
            if (length > kMostBytes || received->size() > length + kLengthBytes) {
                visitor->abort();
                return;
            }
            if (received->size() < length + kLengthBytes)
                return;  // more to come
            if (!ReadDoorMessage(*received, handed)) {
                visitor->abort();
                return;
            }
            received->clear();
            m_handedIn(handed);
            visitor->write(&kTaken, 1);
            visitor->flush();
            visitor->disconnectFromServer();
        });
    }
}
