/*
 * Looks for a `backend` directory from the working directory upwards and recognises a source tree
 * by its go.mod; a failed filesystem query counts as not found.
 */
#include "common/backend_dir.h"

#include <filesystem>
#include <system_error>

namespace tollivan {

namespace fs = std::filesystem;

std::string findBackendDir() {
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return "";
  for (int i = 0; i < 4; ++i) {
    const fs::path candidate = dir / "backend";
    if (fs::is_directory(candidate, ec)) return candidate.string();
    const fs::path parent = dir.parent_path();
    // A root is its own parent, so the walk can end before four steps.
    if (parent == dir) break;
    dir = parent;
  }
  return "";
}

bool isBackendTree(const std::string& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_directory(dir, ec) &&
         fs::is_regular_file(fs::path(dir) / "go.mod", ec);
}

}  // namespace tollivan
