#include "server/backend_tree_access.h"

#include <filesystem>
#include <system_error>

#include "platform/file_access.h"

namespace tollivan::server {

namespace {

namespace fs = std::filesystem;

// The page offers to mend a refusal that begins with this text, so it names the entry and
// nothing else follows it.
const std::string kOthersMayChange =
    "백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: ";

// The nearest folder above the tree where others may rename the tree and put their own in
// its place. The path is resolved first: the folders that matter are the real ones.
std::optional<std::string> openParent(const std::string& backendDir) {
  std::error_code error;
  fs::path at = fs::canonical(backendDir, error);
  if (error) return std::nullopt;
  while (at.has_relative_path()) {
    at = at.parent_path();
    const auto access = platform::fileAccess(at.string());
    if (access && access->othersMayReplaceEntries) return at.string();
  }
  return std::nullopt;
}

// The refusals that are about the tree's owner and its parents: nothing the program may mend.
Status checkOwnerAndParents(const std::string& backendDir) {
  const auto access = platform::fileAccess(backendDir);
  if (!access) return fail("백엔드 폴더를 확인할 수 없습니다: " + backendDir);
  if (!access->ownedByUser) {
    return fail("백엔드 폴더의 소유자가 현재 사용자가 아니어서 실행하지 않습니다: " + backendDir);
  }
  if (const auto parent = openParent(backendDir)) {
    return fail(
        "백엔드 폴더가 들어 있는 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다. 이 "
        "폴더의 권한은 프로그램이 바로잡을 수 없으니 관리자에게 고쳐 달라고 하거나 백엔드 "
        "폴더를 다른 곳으로 옮기세요: " +
        *parent);
  }
  return ok();
}

}  // namespace

Status checkBackendTreeAccess(const std::string& backendDir) {
  if (Status usable = checkOwnerAndParents(backendDir); !usable) return usable;
  const auto writable = platform::firstOtherWritableIn(backendDir);
  if (!writable) return fail("백엔드 폴더를 확인할 수 없습니다: " + backendDir);
  if (*writable) return fail(kOthersMayChange + **writable);
  return ok();
}

Status fixBackendTreeAccess(const std::string& backendDir) {
  // A tree of another user stays as it is; a parent is not the user's to change.
  if (Status usable = checkOwnerAndParents(backendDir); !usable) return usable;
  if (Status closed = platform::closeTreeToOthers(backendDir); !closed) {
    return Error::wrap("백엔드 폴더의 권한을 바로잡지 못했습니다", closed.error());
  }
  // What the user does not own inside the tree could not be changed: say what still stands.
  return checkBackendTreeAccess(backendDir);
}

std::optional<std::string> groupWritableWarning(const std::string& backendDir) {
  const auto access = platform::fileAccess(backendDir);
  if (!access || !access->groupWritable) return std::nullopt;
  const std::string warning =
      "⚠️ [DASHBOARD] 백엔드 폴더를 같은 그룹의 다른 사용자도 "
      "수정할 수 있습니다: ";
  return warning + backendDir;
}

}  // namespace tollivan::server
