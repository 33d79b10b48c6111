#include <mutex>

#include "platform/desktop_notification.h"
#include "platform/windows/notification_tray.h"

namespace tollivan::platform {

namespace {

std::mutex trayLock;
const windows::Tray* notifyingTray = nullptr;

}  // namespace

namespace windows {

void useTrayForNotifications(const Tray* tray) {
  std::lock_guard hold(trayLock);
  notifyingTray = tray;
}

}  // namespace windows

// The tray icon's own notification: Windows shows it as a toast, or a balloon where toasts
// are off.
void notifyDesktop(const std::string& title, const std::string& body) {
  std::lock_guard hold(trayLock);
  if (notifyingTray != nullptr) (void)notifyingTray->notify(title, body);
}

}  // namespace tollivan::platform
