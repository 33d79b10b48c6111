#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

#include "platform/process_table.h"
#include "platform/windows/proc_tree_windows.h"
#include "platform/windows/process_facts.h"
#include "platform/windows/tcp_table.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

using windows::UniqueHandle;

bool sameText(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

UniqueHandle openToLook(DWORD pid) {
  return UniqueHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

bool isOwn(DWORD pid) {
  const UniqueHandle process = openToLook(pid);
  return process && windows::ownedByCurrentUser(process.get());
}

// The ids of the listening sockets' processes on `port` in the system's table of one family.
std::vector<unsigned long> listeners(ULONG family, int port) {
  std::vector<std::byte> table(16 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(table.size());
    const DWORD rc =
        GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) {
      table.resize(size);
      return windows::listenerPids(table, family == AF_INET6, port);
    }
    if (rc != ERROR_INSUFFICIENT_BUFFER) break;
    // The table may grow between the two calls.
    table.resize(size + 4096);
  }
  return {};
}

std::vector<unsigned long> allListeners(int port) {
  std::vector<unsigned long> pids = listeners(AF_INET, port);
  for (unsigned long pid : listeners(AF_INET6, port)) {
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  }
  return pids;
}

// A file's identity: its volume and its index there, the same for every name it goes by.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::wstring& path) {
  const UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::wstring fullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return full;
}

}  // namespace

std::vector<int> pidsByProgramName(const std::string& name) {
  std::vector<int> found;
  const std::wstring wanted = windows::widen(name);
  // "api-server" names "api-server.exe" too, as it does in the command interpreter.
  const std::wstring withExe =
      std::filesystem::path(wanted).has_extension() ? wanted : wanted + L".exe";
  const DWORD self = GetCurrentProcessId();
  for (const windows::ProcessEntry& entry : windows::listProcesses()) {
    if (entry.pid == self || entry.pid == 0) continue;
    if (!sameText(entry.exeName, wanted) && !sameText(entry.exeName, withExe)) continue;
    if (isOwn(entry.pid)) found.push_back(static_cast<int>(entry.pid));
  }
  return found;
}

std::vector<int> pidsRunningProgram(const std::string& programPath) {
  std::vector<int> found;
  if (programPath.empty()) return found;
  std::wstring wanted = fullPath(windows::widen(programPath));
  // A program named without its extension runs from the file with ".exe".
  if (!fileId(wanted) && !std::filesystem::path(wanted).has_extension()) wanted += L".exe";
  const auto wantedId = fileId(wanted);
  const std::wstring fileName = std::filesystem::path(wanted).filename().native();
  const DWORD self = GetCurrentProcessId();
  for (const windows::ProcessEntry& entry : windows::listProcesses()) {
    // The snapshot's file name rules out most processes without opening them.
    if (entry.pid == self || entry.pid == 0 || !sameText(entry.exeName, fileName)) continue;
    const UniqueHandle process = openToLook(entry.pid);
    if (!process || !windows::ownedByCurrentUser(process.get())) continue;
    const std::wstring running = windows::widen(windows::imagePath(process.get()));
    if (running.empty()) continue;
    // The same path, or the same file by another name (a short name, a link).
    if (sameText(running, wanted) || (wantedId && fileId(running) == wantedId)) {
      found.push_back(static_cast<int>(entry.pid));
    }
  }
  return found;
}

std::vector<int> pidsListeningOnTcpPort(int port) {
  std::vector<int> owners;
  const DWORD self = GetCurrentProcessId();
  for (const unsigned long pid : allListeners(port)) {
    if (pid != self && pid != 0 && isOwn(pid)) owners.push_back(static_cast<int>(pid));
  }
  return owners;
}

// Only the user's own processes are ended, also where the user could end another's.
void killProcess(int pid) {
  if (pid <= 0) return;
  const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                                         FALSE, static_cast<DWORD>(pid)));
  if (process && windows::ownedByCurrentUser(process.get())) TerminateProcess(process.get(), 1);
}

// Windows' accounts have no user number: `uid` stays 0, and the account's name is given
// where the process's token can be read.
std::vector<PortHolder> tcpPortHolders(int port) {
  std::vector<PortHolder> holders;
  for (const unsigned long pid : allListeners(port)) {
    PortHolder holder;
    holder.pid = static_cast<int>(pid);
    // A table without owners (Wine's) says only that the port is taken.
    if (pid == 0) {
      holder.user = "?";
      holders.push_back(std::move(holder));
      continue;
    }
    const UniqueHandle process = openToLook(pid);
    if (process) {
      holder.user = windows::userName(process.get());
      const std::filesystem::path image(windows::widen(windows::imagePath(process.get())));
      holder.program = windows::narrow(image.filename().native());
    }
    if (holder.program.empty()) {
      for (const windows::ProcessEntry& entry : windows::listProcesses()) {
        if (entry.pid == pid) holder.program = windows::narrow(entry.exeName);
      }
    }
    if (holder.user.empty()) holder.user = "?";
    holders.push_back(std::move(holder));
  }
  return holders;
}

std::vector<int> processTree(int pid) {
  std::vector<int> tree;
  for (const DWORD member : windows::processTree(static_cast<DWORD>(pid))) {
    tree.push_back(static_cast<int>(member));
  }
  return tree;
}

}  // namespace tollivan::platform
