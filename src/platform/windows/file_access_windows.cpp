#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <system_error>

#include "platform/file_access.h"
#include "platform/windows/process_facts.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

// What lets a holder put its own program or settings into a folder, or change who may.
constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                  FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                                  GENERIC_WRITE | GENERIC_ALL;

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return IsWellKnownSid(sid, type) != FALSE;
}

// What lets a holder remove or rename what a folder holds, or the folder itself.
constexpr ACCESS_MASK kReplacing =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Everyone, every signed-in account and every ordinary user of the PC: "others" on Linux.
bool meansEveryone(PSID sid) {
  return isWellKnown(sid, WinWorldSid) || isWellKnown(sid, WinAuthenticatedUserSid) ||
         isWellKnown(sid, WinBuiltinUsersSid) || isWellKnown(sid, WinAnonymousSid) ||
         isWellKnown(sid, WinInteractiveSid);
}

// The user, the system and the administrators may change the user's folders anyway; a
// further holder of write access is a group the user shares the folder with.
bool meansTheUserOrTheSystem(PSID sid, PSID user) {
  return (user != nullptr && EqualSid(sid, user)) || isWellKnown(sid, WinLocalSystemSid) ||
         isWellKnown(sid, WinBuiltinAdministratorsSid) || isWellKnown(sid, WinCreatorOwnerSid);
}

// Folders an administrator makes are owned by the Administrators group, which the user is
// then a member of.
bool ownerIsTheUser(PSID owner) {
  const PSID user = windows::currentUserSid();
  if (user != nullptr && EqualSid(owner, user)) return true;
  if (!isWellKnown(owner, WinBuiltinAdministratorsSid)) return false;
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, owner, &member) && member;
}

// A junction or a link: what it points to is not part of the tree.
bool isReparsePoint(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Calls `visit` with every entry under `root` that is no link, without entering links.
template <class Visit>
Status walkBelow(const std::string& root, Visit visit) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(windows::widen(root),
                                      fs::directory_options::skip_permission_denied, error);
  if (error) return fail("cannot read " + root);
  for (const fs::recursive_directory_iterator end; it != end;) {
    if (isReparsePoint(it->path())) {
      it.disable_recursion_pending();
    } else if (!visit(it->path())) {
      break;
    }
    it.increment(error);
    if (error) return fail("cannot read " + root);
  }
  return ok();
}

// Full control for the user, the Administrators and SYSTEM, passed on to all the folder
// holds; nullptr when it cannot be made. Freed with LocalFree.
PACL ownersOnlyList() {
  BYTE admins[SECURITY_MAX_SID_SIZE];
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD adminsSize = sizeof admins;
  DWORD systemSize = sizeof system;
  const PSID user = windows::currentUserSid();
  if (user == nullptr ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize) ||
      !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize)) {
    return nullptr;
  }
  EXPLICIT_ACCESSW entries[3]{};
  const PSID holders[3] = {user, admins, system};
  for (int i = 0; i < 3; ++i) {
    entries[i].grfAccessPermissions = FILE_ALL_ACCESS;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(holders[i]);
  }
  PACL list = nullptr;
  if (SetEntriesInAclW(3, entries, nullptr, &list) != ERROR_SUCCESS) return nullptr;
  return list;
}

bool setList(const std::wstring& path, SECURITY_INFORMATION what, PACL list) {
  std::wstring name = path;
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | what,
                               nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
}

}  // namespace

std::optional<FileAccess> fileAccess(const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring wide = windows::widen(path);
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  FileAccess access;
  access.ownedByUser = owner != nullptr && ownerIsTheUser(owner);
  if (dacl == nullptr) {
    // No list at all lets everyone do everything.
    access.groupWritable = access.otherWritable = access.othersMayReplaceEntries = true;
  } else {
    const PSID user = windows::currentUserSid();
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
      // Entries that only pass on to what the folder will hold say nothing of the folder.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
        continue;
      }
      const auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      if ((allowed->Mask & kChanging) == 0) continue;
      const PSID holder = const_cast<DWORD*>(&allowed->SidStart);
      if (meansEveryone(holder)) {
        access.otherWritable = true;
        if ((allowed->Mask & kReplacing) != 0) access.othersMayReplaceEntries = true;
      } else if (!meansTheUserOrTheSystem(holder, user)) {
        access.groupWritable = true;
      }
    }
  }
  LocalFree(descriptor);
  return access;
}

Result<std::optional<std::string>> firstOtherWritableIn(const std::string& root) {
  const auto top = fileAccess(root);
  if (!top) return fail("cannot examine " + root);
  if (top->otherWritable) return std::optional<std::string>(root);
  std::optional<std::string> found;
  Status walked = walkBelow(root, [&found](const std::filesystem::path& path) {
    const std::string name = windows::narrow(path.native());
    const auto access = fileAccess(name);
    if (access && access->otherWritable) found = name;
    return !found;
  });
  if (!walked) return walked.error();
  return found;
}

// The tree's own list replaces what it inherited from above (protected); each entry the user
// owns below it keeps no list of its own and so takes only what the tree passes on.
Status closeTreeToOthers(const std::string& root) {
  const auto top = fileAccess(root);
  if (!top || !top->ownedByUser) return fail("the tree is not the user's: " + root);
  PACL list = ownersOnlyList();
  if (list == nullptr) return fail("cannot make the access list");
  const bool topSet = setList(windows::widen(root), PROTECTED_DACL_SECURITY_INFORMATION, list);
  LocalFree(list);
  if (!topSet) return fail("cannot change the access of " + root);
  ACL empty{};
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return fail("cannot make an empty list");
  std::optional<std::string> refused;
  Status walked = walkBelow(root, [&](const std::filesystem::path& path) {
    const std::string name = windows::narrow(path.native());
    const auto access = fileAccess(name);
    if (!access || !access->ownedByUser) return true;
    if (!setList(path.native(), UNPROTECTED_DACL_SECURITY_INFORMATION, &empty)) refused = name;
    return !refused;
  });
  if (!walked) return walked;
  if (refused) return fail("cannot change the access of " + *refused);
  return ok();
}

}  // namespace tollivan::platform
