#include <windows.h>

#include <iostream>

#include "platform/sleep_inhibitor.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

// A power request keeps the system from sleeping while the handle is open; its reason is
// what `powercfg /requests` shows.
std::shared_ptr<void> holdSleepInhibitor(std::string_view who, std::string_view why) {
  std::wstring reason = windows::widen(std::string(who) + ": " + std::string(why));
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  context.Reason.SimpleReasonString = reason.data();
  const HANDLE request = PowerCreateRequest(&context);
  if (request == INVALID_HANDLE_VALUE) return nullptr;
  if (!PowerSetRequest(request, PowerRequestSystemRequired)) {
    static bool told = false;
    if (!told) {
      told = true;
      std::cerr << "sleep inhibitor: " << windows::systemErrorText(GetLastError()) << "\n";
    }
    CloseHandle(request);
    return nullptr;
  }
  return std::shared_ptr<void>(request, [](void* held) {
    PowerClearRequest(static_cast<HANDLE>(held), PowerRequestSystemRequired);
    CloseHandle(static_cast<HANDLE>(held));
  });
}

}  // namespace tollivan::platform
