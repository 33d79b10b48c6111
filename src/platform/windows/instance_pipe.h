#pragma once

#include <string>

namespace tollivan::platform::windows {

// The named pipe through which a second start asks the running instance of `id` to show its
// window. Pipe names are shared by the whole machine, so the user's SID and the login session
// are part of it. Empty when the user's SID cannot be read.
std::wstring instancePipeName(const std::string& id);

// The pipe's access rules: the user alone, nobody else, not even administrators.
std::wstring instancePipeSecurity();

}  // namespace tollivan::platform::windows
