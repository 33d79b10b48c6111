/*
 * Drops each desktop notification silently, so callers need no special case.
 */
#include "platform/desktop_notification.h"

namespace tollivan::platform {

void notifyDesktop(const std::string&, const std::string&) {}

}  // namespace tollivan::platform
