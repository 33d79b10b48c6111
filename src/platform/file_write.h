#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan {

// Replaces the file at path with content so that, whatever happens (crash, full disk, power
// loss), path afterwards holds either its old bytes or all of the new ones, never a mix.
// The new bytes go to a fresh temporary file beside the target, created with exactly `mode`
// (the umask does not apply), synced, then renamed over the target; the directory is synced
// so that the rename itself survives a crash. On failure the temporary file is removed.
// A symbolic link at path is replaced by the new file rather than followed.
// Error texts read like "open <path>: no such file or directory".
Status writeFileAtomically(const std::string& path, std::string_view content, unsigned mode);

// The whole file at path. Error texts read like "open <path>: no such file or directory".
Result<std::string> readWholeFile(const std::string& path);

}  // namespace tollivan
