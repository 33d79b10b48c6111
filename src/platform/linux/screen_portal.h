#pragma once

#include <string>

namespace tollivan::platform {

// Takes the picture of the screen through the desktop portal (org.freedesktop.portal
// .Screenshot), without asking the user where the desktop allows it, and writes the PNG to
// `path`. Returns the capture child's exit status; failures are explained on standard error.
int captureThroughPortal(const std::string& path);

}  // namespace tollivan::platform
