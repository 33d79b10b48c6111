#pragma once

#include "platform/windows/tray_windows.h"

namespace tollivan::platform::windows {

// The tray whose icon shows the program's notifications, while the window mode runs; nullptr
// ends that before the tray goes. Without one (the --serve mode) notifications show nowhere.
void useTrayForNotifications(const Tray* tray);

}  // namespace tollivan::platform::windows
