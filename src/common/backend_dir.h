#pragma once

#include <string>

namespace tollivan {

// The absolute path of the directory `backend` in the working directory or one of its
// three nearest ancestors, or empty when there is none.
std::string findBackendDir();

}  // namespace tollivan
