#include <windows.h>

#include <filesystem>

#include "platform/process_image.h"
#include "platform/windows/process_facts.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

using windows::UniqueHandle;

// The path as Windows names the file: absolute, with its separators and dots resolved.
std::wstring fullPath(const std::string& path) {
  const std::wstring wide = windows::widen(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return full.empty() ? wide : full;
}

bool samePath(const std::string& a, const std::string& b) {
  const std::wstring x = fullPath(a);
  const std::wstring y = fullPath(b);
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// Windows cannot replace a process's program in place: after an update the updater script
// starts the new program once this one has ended (update/install_flow_windows.cpp).
Status replaceProcessImage(const std::string& program, const std::vector<std::string>&) {
  return fail("restarting as " + program +
              ": Windows cannot replace a running program in place; the updater script starts "
              "it");
}

bool continueDetached() {
  return false;
}

// A running program's file cannot be replaced on Windows, so the path it was started from is
// the file it runs.
bool runsProgram(int pid, const std::string& program) {
  if (pid <= 0 || program.empty()) return false;
  const UniqueHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process || !windows::isRunning(process.get())) return false;
  const std::string image = windows::imagePath(process.get());
  return !image.empty() && samePath(image, program);
}

// The request to end is what taskkill without /F sends: WM_CLOSE to the process's top-level
// windows. A process without windows (or one that does not listen) is ended by force after
// the grace. Only the user's own processes are touched.
void endProcess(int pid, int graceSeconds) {
  if (pid <= 0) return;
  const UniqueHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                  static_cast<DWORD>(pid)));
  if (!process || !windows::isRunning(process.get()) || !windows::ownedByCurrentUser(process.get()))
    return;
  struct Target {
    DWORD pid;
    int asked = 0;
  } target{static_cast<DWORD>(pid)};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* target = reinterpret_cast<Target*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == target->pid && PostMessageW(window, WM_CLOSE, 0, 0)) ++target->asked;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&target));
  const DWORD grace =
      target.asked > 0 && graceSeconds > 0 ? static_cast<DWORD>(graceSeconds) * 1000 : 0;
  if (WaitForSingleObject(process.get(), grace) == WAIT_OBJECT_0) return;
  TerminateProcess(process.get(), 1);
  WaitForSingleObject(process.get(), 5000);
}

// The program runs with the user's own rights; it never asks for an administrator's.
bool runsAsRoot() {
  return false;
}

}  // namespace tollivan::platform
