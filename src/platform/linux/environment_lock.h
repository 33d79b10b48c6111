#pragma once

#include <mutex>

namespace tollivan::platform {

// Held while the process environment is read or changed (getenv is not safe against a
// concurrent setenv). The process layer takes it too when it copies the environment.
std::mutex& environmentLock();

}  // namespace tollivan::platform
