#pragma once

#include <memory>
#include <string_view>

namespace tollivan::platform {

// Asks the system not to suspend, nor to go idle, for as long as the returned handle lives;
// `who` and `why` are what the system shows to someone who wants to suspend anyway.
// nullptr when the system cannot be asked (no system bus, no login manager, refused): the
// first such failure of the process is written to standard error, the later ones are not.
// May wait a few seconds for the system bus; call it off the UI thread.
std::shared_ptr<void> holdSleepInhibitor(std::string_view who, std::string_view why);

}  // namespace tollivan::platform
