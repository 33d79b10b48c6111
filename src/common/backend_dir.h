#pragma once

#include <string>

namespace tollivan {

// The absolute path of the directory `backend` in the working directory or one of its
// three nearest ancestors, or empty when there is none.
std::string findBackendDir();

// Whether `dir` is a directory holding a backend's source (its go.mod).
bool isBackendTree(const std::string& dir);

}  // namespace tollivan
