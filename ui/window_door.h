#pragma once
// The door a running window keeps open for the program started again: a second start hands its
// files through it (a local socket of the user's own, one per display) and ends, so that a file
// manager's "Open With" of 200 pictures gives one window with 200 rows.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

// What a start of the program asks of its window: a preset to choose (none: empty) and the
// items to list, each a path from the root.
struct CHandedItems {
    std::string preset;
    std::vector<std::string> items;
};

// The socket's path: in $XDG_RUNTIME_DIR when it is a folder of the user's that no one else may
// enter, else in such a folder of its own under $TMPDIR (or /tmp); empty when neither is safe.
std::string WindowDoorPath();

// The bytes that travel through the door, and back; false for bytes that are not such a message.
std::string DoorMessage(const CHandedItems& handed);
bool ReadDoorMessage(const std::string& bytes, CHandedItems& handed);

// Hands the items to the window that holds the door; true when it took them.
bool HandToRunningWindow(const CHandedItems& handed);

class CWindowDoor : public QObject {
    Q_OBJECT
public:
    explicit CWindowDoor(std::function<void(const CHandedItems&)> handedIn, QObject* parent = nullptr);
    ~CWindowDoor() override;
    // Opens the door; false when there is no safe place for it or another window holds it.
    bool Open();

private:
    void TakeVisitor();
    std::function<void(const CHandedItems&)> m_handedIn;
    std::unique_ptr<QLocalServer> m_server;
};
