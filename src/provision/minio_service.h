#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan {

// MinIO runs as a systemd user service of the desktop user under this name.
inline constexpr std::string_view kMinioUnitName = "narveli-minio.service";

// The unit: `minioProgram server` on 127.0.0.1:9000 with its console on 127.0.0.1:9001,
// keeping its data in `dataDir`, restarted when it fails, wanted by the user's default target.
// Nullopt when systemd would refuse the program's path (quotes, backslashes).
std::optional<std::string> minioUnitText(const std::string& minioProgram,
                                         const std::string& dataDir);

// Writes the unit into `unitDir` (made when missing) unless it holds exactly that text
// already. True when the file was written, so that the user's manager must reload it.
Result<bool> writeMinioUnit(const std::string& unitDir, const std::string& minioProgram,
                            const std::string& dataDir);

// The user's unit directory: $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
std::string userUnitDirectory();

}  // namespace tollivan
