#pragma once

#include <string>

namespace tollivan::platform {

// Hands a web address (http or https only) to the desktop's browser without waiting for
// it. Anything else, and a desktop without a browser opener, opens nothing.
void openExternalURL(const std::string& url);

}  // namespace tollivan::platform
