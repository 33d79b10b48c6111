#include <windows.h>
// The shell's headers need windows.h's types first.
#include <shellapi.h>

#include "platform/external_url.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

void openExternalURL(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://") && !url.starts_with("mailto:")) {
    return;
  }
  // The shell hands the address to the user's browser or mail program and does not wait.
  ShellExecuteW(nullptr, L"open", windows::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tollivan::platform
