#include "server/backend_tree_access.h"

#include "platform/file_access.h"

namespace tollivan::server {

Status checkBackendTreeAccess(const std::string& backendDir) {
  const auto access = platform::fileAccess(backendDir);
  if (!access) return fail("백엔드 폴더를 확인할 수 없습니다: " + backendDir);
  if (!access->ownedByUser) {
    return fail("백엔드 폴더의 소유자가 현재 사용자가 아니어서 실행하지 않습니다: " + backendDir);
  }
  if (access->otherWritable) {
    return fail("백엔드 폴더를 다른 사용자가 수정할 수 있어 실행하지 않습니다: " + backendDir);
  }
  return ok();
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
