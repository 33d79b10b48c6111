#pragma once

#include <string_view>

namespace tollivan {

// The file name the installation script gets in the temporary directory.
inline constexpr std::string_view kInfraScriptName = "setup_narveli_infra.sh";

// The installation script's bytes (setup_narveli_infra.sh beside this header), built into the
// program: a run never depends on a file that could be missing or altered on the machine.
std::string_view infraInstallScript();

}  // namespace tollivan
