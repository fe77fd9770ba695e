#pragma once
// A notification on the desktop through its notification service (org.freedesktop.Notifications
// on the session bus), sent without waiting for the answer.

#include <QString>

#include <functional>

namespace zendpost {

// Sends the notice; `fallback` runs on the caller's thread when no notification service takes
// it (no session bus, no service, an error reply).
void SendDesktopNotice(const QString& title, const QString& body, std::function<void()> fallback);

} // namespace zendpost
