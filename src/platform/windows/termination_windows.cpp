#include <windows.h>

#include <functional>
#include <mutex>
#include <thread>

#include "platform/termination.h"

namespace tollivan::platform {

namespace {

std::function<void()>& handler() {
  static std::function<void()> onTerminate;
  return onTerminate;
}

// Ctrl+C, the console's closing, the user's logging off: the handler runs on a thread the
// system makes for it, and the process ends when it returns, so it hands the request to a
// thread of the program's own and waits a moment for the program to end on its own.
BOOL WINAPI onConsoleEvent(DWORD) {
  static std::once_flag once;
  std::call_once(once, [] { std::thread(handler()).detach(); });
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void onTerminationRequest(std::function<void()> onTerminate) {
  handler() = std::move(onTerminate);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace tollivan::platform
