#pragma once

#include <optional>
#include <string>

#include "common/error.h"

namespace tollivan::server {

// The program builds and runs what the backend tree holds: a tree another user owns or may
// change would run that user's code as this one. Refused with the reason.
Status checkBackendTreeAccess(const std::string& backendDir);

// The dashboard log's warning for a tree the user's group may change; nullopt when it may not.
std::optional<std::string> groupWritableWarning(const std::string& backendDir);

}  // namespace tollivan::server
