#pragma once

#include <string_view>

namespace tollivan {

// The file name the installation script gets in the temporary directory.
inline constexpr std::string_view kInfraScriptName = "setup_narveli_infra.sh";

// The installation script's bytes (setup_narveli_infra.sh beside this header), built into the
// program: a run never depends on a file that could be missing or altered on the machine.
std::string_view infraInstallScript();

}  // namespace tollivan

namespace tollivan {

// The Windows installation script's file name: the installer puts it beside tollivan.exe.
inline constexpr std::string_view kInfraPowershellScriptName = "setup_narveli_infra.ps1";

// The Windows installation script's bytes (setup_narveli_infra.ps1 beside this header, UTF-8
// with its byte-order mark), built into the program: the installed copy is run only when it
// holds exactly these bytes.
std::string_view infraPowershellScript();

}  // namespace tollivan
