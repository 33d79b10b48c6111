#pragma once

#include <string>

namespace tollivan::platform::windows {

// Takes the program off the user's programs-to-run-at-login list (the value in the Run key);
// an absent value is no error. `key` as for registerAtLogin's `configHome`: empty means the
// user's own Run key, anything else a key under HKEY_CURRENT_USER that stands in for it.
void removeLoginEntry(const std::string& key = "");

}  // namespace tollivan::platform::windows
