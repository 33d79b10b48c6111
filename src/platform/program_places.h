#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where this system keeps the tools the backend's build needs, and how it names programs.
namespace tollivan::platform {

// The user's profile directory: $HOME; %USERPROFILE%. Empty when unset.
std::string profileDirectory();

// The directory of the per-user package manager's command shims, put in front of PATH so
// that tools installed per user are found: $HOME/.local/bin; %USERPROFILE%\scoop\shims.
std::string shimsDirectory();

// What separates PATH's entries: ':'; ';'.
char pathListSeparator();

// The usual places of an installed go command after PATH and the shims, in the order a tie
// between equal versions is decided. `searchRoot` holds the system's versioned installations
// (Debian's golang-1.NN-go packages under /usr/lib); Windows has none and ignores it.
std::vector<std::filesystem::path> goInstallPlaces(const std::filesystem::path& searchRoot);

// The file name of a program built under `base`: "api-server"; "api-server.exe".
std::string programFileName(std::string_view base);

}  // namespace tollivan::platform
