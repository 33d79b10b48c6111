#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace tollivan::platform {

// Where the program keeps what must survive it: its state (the server's output files and
// record) and its settings. Neither directory is made here.
std::string stateDirectory();   // $XDG_STATE_HOME/tollivan, else ~/.local/state/tollivan
std::string configDirectory();  // $XDG_CONFIG_HOME/tollivan, else ~/.config/tollivan

// Makes the directory and its missing parents; the directory itself is readable by this
// user only (0700), whatever it was before.
Status makePrivateDirectory(const std::string& path);

// The free space on the file system that holds `path`, in bytes.
Result<std::uint64_t> freeBytes(const std::string& path);

}  // namespace tollivan::platform
