#include "platform/windows/edge_window.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/environment.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform::windows {

namespace {

constexpr const wchar_t* kAppPaths =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

bool isFile(const std::wstring& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// The key's default value, variables expanded and surrounding quotes taken off.
std::wstring defaultValue(HKEY root, const std::wstring& key, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
    return L"";
  }
  std::wstring value;
  DWORD size = 0;
  // REG_SZ alone admits a REG_EXPAND_SZ value too, and expands it.
  if (RegGetValueW(opened, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) ==
      ERROR_SUCCESS) {
    value.assign(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(opened, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) ==
        ERROR_SUCCESS) {
      value.resize(wcsnlen(value.c_str(), value.size()));
    } else {
      value.clear();
    }
  }
  RegCloseKey(opened);
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::vector<std::string> edgeAppArguments(const std::string& address,
                                          const std::string& profileDir) {
  return {
      "--app=" + address,
      // A profile of the program's own: the user's Edge, its tabs and its settings stay
      // apart, and this window is not handed to an Edge the user has open.
      "--user-data-dir=" + profileDir,
      "--window-size=1024,768",
      "--no-first-run",
      "--no-default-browser-check",
  };
}

std::string edgeCommandLine(const std::string& edgePath, const std::string& address,
                            const std::string& profileDir) {
  return commandLine(edgePath, edgeAppArguments(address, profileDir));
}

EdgePlaces systemEdgePlaces() {
  return {
      .registrations = {{HKEY_LOCAL_MACHINE, kAppPaths}, {HKEY_CURRENT_USER, kAppPaths}},
      .programFolders = {getEnv("ProgramFiles(x86)"), getEnv("ProgramFiles")},
  };
}

std::optional<std::string> findEdge(const EdgePlaces& places) {
  for (const auto& [root, key] : places.registrations) {
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      const std::wstring path = defaultValue(root, key, view);
      if (isFile(path)) return narrow(path);
    }
  }
  for (const std::string& folder : places.programFolders) {
    if (folder.empty()) continue;
    const std::filesystem::path path = std::filesystem::path(widen(folder)) / L"Microsoft" /
                                       L"Edge" / L"Application" / L"msedge.exe";
    if (isFile(path.native())) return narrow(path.native());
  }
  return std::nullopt;
}

EdgeAppWindow::EdgeAppWindow(std::string edgePath, Address address, std::string profileDir)
    : edgePath_(std::move(edgePath)),
      address_(std::move(address)),
      profileDir_(std::move(profileDir)) {}

EdgeAppWindow::~EdgeAppWindow() = default;

Status EdgeAppWindow::show() {
  if (const std::vector<HWND> open = windows(); !open.empty()) {
    if (IsIconic(open.front())) ShowWindow(open.front(), SW_RESTORE);
    SetForegroundWindow(open.front());
    return ok();
  }
  if (!job_) {
    job_.reset(CreateJobObjectW(nullptr, nullptr));
    if (job_) {
      // Edge's sandbox may put its own children into jobs of their own; its browser process,
      // which owns the windows, stays in this one.
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
      SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);
    }
  }
  const Result<std::string> address = address_();
  if (!address) return address.error();
  std::wstring line = widen(edgeCommandLine(edgePath_, *address, profileDir_));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No console, as for every program the program starts; the window itself shows as Edge
  // decides (no hidden show state is passed on to it).
  if (!CreateProcessW(widen(edgePath_).c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    return fail("start " + edgePath_ + ": " + systemErrorText(GetLastError()));
  }
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  // A job that cannot take it (the program's own forbids it) leaves Edge outside: it runs
  // all the same, but its window is not found again.
  if (job_) AssignProcessToJobObject(job_.get(), process.get());
  // The program has the foreground right now (a click on its icon, a second start): Edge's
  // window may take it.
  AllowSetForegroundWindow(info.dwProcessId);
  ResumeThread(thread.get());
  return ok();
}

void EdgeAppWindow::close(std::chrono::milliseconds grace) {
  if (!job_) return;
  for (HWND window : windows()) PostMessageW(window, WM_CLOSE, 0, 0);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!processIds().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Edge running on without a window (its background mode) would hold the profile.
  if (!processIds().empty()) TerminateJobObject(job_.get(), 0);
}

std::vector<DWORD> EdgeAppWindow::processIds() const {
  if (!job_) return {};
  std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 64 * sizeof(ULONG_PTR));
  for (;;) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const bool read = QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, list,
                                                static_cast<DWORD>(buffer.size()), nullptr);
    if (read || GetLastError() == ERROR_MORE_DATA) {
      if (list->NumberOfProcessIdsInList < list->NumberOfAssignedProcesses) {
        buffer.resize(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                      list->NumberOfAssignedProcesses * 2 * sizeof(ULONG_PTR));
        continue;
      }
      std::vector<DWORD> ids;
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
      }
      return ids;
    }
    return {};
  }
}

std::vector<HWND> EdgeAppWindow::windows() const {
  struct Search {
    std::vector<DWORD> ids;
    std::vector<HWND> found;
  } search{processIds(), {}};
  if (search.ids.empty()) return {};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr &&
            std::find(search->ids.begin(), search->ids.end(), pid) != search->ids.end()) {
          search->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace tollivan::platform::windows
