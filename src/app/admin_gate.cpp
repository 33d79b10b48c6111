#include "app/admin_gate.h"

#include <filesystem>

#include "platform/app_dirs.h"
#include "platform/file_write.h"

namespace tollivan {

namespace {

constexpr std::string_view kLockedState = "locked\n";
constexpr std::string_view kUnlockedState = "unlocked\n";

// A first start (no file) is open. Anything but the open state written by this program
// keeps the gate closed: a damaged or unreadable file must not open it.
bool keptLocked(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) return false;
  Result<std::string> kept = readWholeFile(path);
  return !kept || *kept != kUnlockedState;
}

}  // namespace

AdminGate::AdminGate(Deps deps)
    : deps_(std::move(deps)),
      statePath_((std::filesystem::path(deps_.stateDir) / "dashboard-lock").string()),
      locked_(keptLocked(statePath_)) {}

Status AdminGate::LockDashboard() {
  if (std::lock_guard lock(mutex_); locked_) return ok();
  if (deps_.presence() == db::AdminPasswordPresence::kAbsent) {
    return fail(std::string(kNoAdminPasswordText));
  }
  std::lock_guard lock(mutex_);
  return setLocked(true);
}

bool AdminGate::GetLockState() {
  if (std::lock_guard lock(mutex_); !locked_) return false;
  if (deps_.presence() != db::AdminPasswordPresence::kAbsent) return true;
  std::lock_guard lock(mutex_);
  // Kept or not, the gate is open for this run; a new run asks the database again.
  (void)setLocked(false);
  return false;
}

Result<bool> AdminGate::VerifyAdminPassword(const std::string& password) {
  std::lock_guard checking(checking_);
  if (wrongInARow_ >= kAllowedWrongInARow && deps_.now() - lastWrong_ < kPauseAfterWrong) {
    return fail(std::string(kTooManyAttemptsText));
  }
  Result<bool> matches = deps_.verify(password);
  if (!matches) return matches;
  if (!*matches) {
    ++wrongInARow_;
    lastWrong_ = deps_.now();
    return false;
  }
  wrongInARow_ = 0;
  std::lock_guard lock(mutex_);
  // The page opens on this answer whatever is kept; a state that could not be kept only
  // means the next run starts closed.
  if (locked_) (void)setLocked(false);
  return true;
}

bool AdminGate::closed() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

std::optional<Error> AdminGate::refusal() const {
  if (!closed()) return std::nullopt;
  return fail(std::string(kDashboardLockedText));
}

bridge::Operation gated(const AdminGate& gate, bridge::Operation operation) {
  return [&gate, operation = std::move(operation)](const Json& args) -> Result<Json> {
    if (std::optional<Error> refused = gate.refusal()) return std::move(*refused);
    return operation(args);
  };
}

Status AdminGate::setLocked(bool locked) {
  locked_ = locked;
  if (Status made = platform::makePrivateDirectory(deps_.stateDir); !made) return made;
  return writeFileAtomically(statePath_, locked ? kLockedState : kUnlockedState, 0600);
}

}  // namespace tollivan
