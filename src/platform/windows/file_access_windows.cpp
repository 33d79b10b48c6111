#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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
    access.groupWritable = access.otherWritable = true;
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
      } else if (!meansTheUserOrTheSystem(holder, user)) {
        access.groupWritable = true;
      }
    }
  }
  LocalFree(descriptor);
  return access;
}

}  // namespace tollivan::platform
