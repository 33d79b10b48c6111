#pragma once

#include <optional>
#include <string>

#include "common/error.h"

namespace tollivan::server {

// The program builds and runs what the backend tree holds: a tree another user owns or may
// change, or one in a folder where others may rename it and put their own in its place,
// would run that user's code as this one. Refused with the reason.
Status checkBackendTreeAccess(const std::string& backendDir);

// Takes write access of everyone else from the tree the user owns, so that it passes the
// check; the error says what still stands in the way (a tree of another user, which is
// left unchanged, or a parent folder the program does not change).
Status fixBackendTreeAccess(const std::string& backendDir);

// The dashboard log's warning for a tree the user's group may change; nullopt when it may not.
std::optional<std::string> groupWritableWarning(const std::string& backendDir);

}  // namespace tollivan::server
