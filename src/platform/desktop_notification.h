#pragma once

#include <string>

namespace tollivan::platform {

// Shows a notification on the desktop. Nothing happens where the session has no
// notification service (no session bus, a build without the desktop libraries).
void notifyDesktop(const std::string& title, const std::string& body);

}  // namespace tollivan::platform
