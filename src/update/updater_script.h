#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollivan::update {

// `text` as one shell word in single quotes: nothing inside is expanded, whatever it holds.
std::string shellQuote(std::string_view text);

// The updater script: waits (every 500 ms) until no process `pid` exists, runs the install
// command with the installer's path as its last argument, and starts `program` again when
// its file still exists. Empty `installCommand`: apt-get as root, through pkexec otherwise.
std::string updaterScript(int pid, const std::string& installer, const std::string& program,
                          const std::vector<std::string>& installCommand = {});

}  // namespace tollivan::update
