#include "platform/desktop_notification.h"

namespace tollivan::platform {

// The tray's balloon is not there yet: nothing is shown.
void notifyDesktop(const std::string&, const std::string&) {}

}  // namespace tollivan::platform
