/*
 * Writes content into a file in a new directory whose access list admits the current user alone,
 * and removes that directory when the returned object goes. PrivateCopy::make gets the access list
 * from UserOnly, tries directory names until one is new, and then writes the file. The two
 * questions about root's ownership are answered no for any path.
 */
#include <windows.h>

#include <sddl.h>

#include <filesystem>
#include <string>

#include "platform/private_copy.h"
#include "platform/windows/process_facts.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

namespace {

using windows::UniqueHandle;

Error lastError(const std::string& what) {
  return fail(what + ": error " + std::to_string(GetLastError()));
}

// A security descriptor that lets this user alone in, and passes nothing on from the parent.
class UserOnly {
 public:
  // When a step fails descriptor_ stays null; attributes() then returns null and make gives up
  // before creating anything.
  UserOnly() {
    const PSID user = windows::currentUserSid();
    wchar_t* sid = nullptr;
    if (user == nullptr || !ConvertSidToStringSidW(user, &sid)) return;
    // P keeps out the parent's entries. The one entry gives the user's SID full access (FA), and
    // OICI passes it on to files and directories made inside.
    const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                         &descriptor_, nullptr);
  }
  ~UserOnly() { LocalFree(descriptor_); }
  UserOnly(const UserOnly&) = delete;
  UserOnly& operator=(const UserOnly&) = delete;

  // The result points into this object, which must outlive the calls that use it.
  SECURITY_ATTRIBUTES* attributes() {
    if (descriptor_ == nullptr) return nullptr;
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

// Windows has no root: no file is one that only root may have written, so none is run or
// trusted as such.
bool ownedByRootAndProtected(const std::string&) {
  return false;
}

bool directoryOwnedByRootAndProtected(const std::string&) {
  return false;
}

// The directory's name is new: CreateDirectory fails on any name that exists, a link or
// junction someone placed included, and the next name is tried.
Result<PrivateCopy> PrivateCopy::make(const std::string& parentDir, std::string_view name,
                                      std::string_view content, unsigned) {
  UserOnly userOnly;
  SECURITY_ATTRIBUTES* attributes = userOnly.attributes();
  if (attributes == nullptr) return lastError("the user's access list");
  const fs::path parent(windows::widen(parentDir));
  fs::path dir;
  for (unsigned attempt = 0;; ++attempt) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // The process id separates programs, the counter separates calls, and the attempt number makes
    // each retry a new name even if the counter has not moved.
    const std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(attempt);
    dir = parent / (L"tollivan-" + unique);
    if (CreateDirectoryW(dir.c_str(), attributes)) break;
    // Only a taken name is worth another try; attempts 0 to 100 make at most 101 names.
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) {
      return lastError("CreateDirectory " + windows::narrow(dir.native()));
    }
  }
  const fs::path file = dir / windows::widen(name);
  // Owns the directory from here on, so an early return removes it. Declared before `handle`, it
  // is destroyed after it: the file, open without sharing, must be closed before it can be
  // deleted.
  PrivateCopy copy(windows::narrow(dir.native()), windows::narrow(file.native()));
  const UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return lastError("CreateFile " + copy.path_);
  std::size_t done = 0;
  while (done < content.size()) {
    // At most 1 MiB a call, which keeps the size within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5
    // MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle.get(), content.data() + done, chunk, &written, nullptr) || written == 0) {
      return lastError("WriteFile " + copy.path_);
    }
    done += written;
  }
  return copy;
}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : dir_(std::move(other.dir_)), path_(std::move(other.path_)) {
  // An empty dir_ tells the destructor to remove nothing; otherwise the moved-from object could
  // delete the directory its successor uses.
  other.dir_.clear();
  other.path_.clear();
}

PrivateCopy::~PrivateCopy() {
  if (dir_.empty()) return;
  std::error_code ec;
  // With `ec` a failed removal is passed over instead of being thrown out of the destructor.
  fs::remove_all(windows::widen(dir_), ec);
}

}  // namespace tollivan::platform
