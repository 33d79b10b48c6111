#pragma once

#include <string>

namespace tollivan::platform {

// Hands a web address (http or https) or a mail address (mailto:) to the desktop's browser
// or mail program without waiting for it. Anything else, and a desktop without an opener,
// opens nothing.
void openExternalURL(const std::string& url);

}  // namespace tollivan::platform
