/*
 * Reads facts about Windows processes, most of them through a handle the caller has opened, and
 * returns an empty value, false or null when a query fails. Questions of ownership and account
 * name go through userOf, which copies the token's user into a buffer, and sidIn, which points
 * into that buffer, so the buffer must outlive the SID.
 */
#include "platform/windows/process_facts.h"

#include <tlhelp32.h>

#include <memory>

#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform::windows {

namespace {

// The token's user, in a buffer that holds the SID it points into.
std::unique_ptr<char[]> tokenUser(HANDLE token) {
  DWORD size = 0;
  // With no buffer this call is expected to fail; only the size it writes matters.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  auto buffer = std::make_unique<char[]>(size);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return nullptr;
  return buffer;
}

std::unique_ptr<char[]> userOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  const UniqueHandle owner(token);
  return tokenUser(token);
}

PSID sidIn(const std::unique_ptr<char[]>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
}

}  // namespace

std::optional<std::uint64_t> creationTime(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool isRunning(HANDLE process) {
  // A zero timeout only polls. The handle needs SYNCHRONIZE access; without it the wait fails and
  // the process counts as not running.
  return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

PSID currentUserSid() {
  // Read once and kept, so the returned SID stays valid between calls; a failed first read is kept
  // too.
  static const std::unique_ptr<char[]> self = userOf(GetCurrentProcess());
  return self ? sidIn(self) : nullptr;
}

bool ownedByCurrentUser(HANDLE process) {
  const PSID self = currentUserSid();
  if (self == nullptr) return false;
  const auto other = userOf(process);
  return other && EqualSid(self, sidIn(other));
}

std::string imagePath(HANDLE process) {
  std::wstring path(MAX_PATH, L'\0');
  // Tries 260, 1040, 4160 and 16640 characters in turn.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
      path.resize(length);
      return narrow(path);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return "";
    path.resize(path.size() * 4);
  }
  return "";
}

std::string userName(HANDLE process) {
  const auto user = userOf(process);
  if (!user) return "";
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use{};
  if (!LookupAccountSidW(nullptr, sidIn(user), name, &nameLength, domain, &domainLength, &use)) {
    return "";
  }
  return narrow(std::wstring_view(name, nameLength));
}

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> entries;
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return entries;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  }
  return entries;
}

// The creation time tells apart two processes that got the same id one after the other.
std::wstring treeJobName(DWORD pid, std::uint64_t created) {
  return L"Local\\NarveliTollivan-tree-" + std::to_wstring(pid) + L"-" + std::to_wstring(created);
}

}  // namespace tollivan::platform::windows
