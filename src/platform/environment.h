#pragma once

#include <string>

namespace tollivan::platform {

// The program's own environment. Changes made here are seen by every child started later.
// Reads and writes are serialised, so that one thread may change PATH while others read it.
std::string getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

// The temporary directory (TMPDIR, or /tmp), as an absolute path.
std::string temporaryDirectory();

}  // namespace tollivan::platform
