#pragma once
// A notice on the desktop (org.freedesktop.Notifications on the session bus), for a run that
// ended while the window was behind others.

#include <QString>

// Sends the notice without waiting for an answer; false when there is no session bus.
bool SendDesktopNotice(const QString& title, const QString& body);
