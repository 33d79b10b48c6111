#pragma once

#include <string>
#include <string_view>

// Windows' own calls take UTF-16; the program's texts are UTF-8.
namespace tollivan::platform::windows {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The error's text, as the system words it in English where it can ("Access is denied").
std::string systemErrorText(unsigned long code);

}  // namespace tollivan::platform::windows
