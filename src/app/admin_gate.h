#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/operation_table.h"
#include "common/error.h"
#include "db/admin.h"

namespace tollivan {

inline constexpr std::string_view kDashboardLockedText =
    "화면이 잠겨 있습니다. 관리자 비밀번호로 잠금을 해제하세요.";
inline constexpr std::string_view kTooManyAttemptsText =
    "비밀번호 시도 횟수를 초과했습니다. 잠시 후 다시 시도해주세요.";
inline constexpr std::string_view kNoAdminPasswordText =
    "관리자 비밀번호가 설정되어 있지 않아 잠글 수 없습니다.";

using SteadyTime = std::chrono::steady_clock::time_point;
// A monotonic clock, replaceable so that tests can step it.
using SteadyClock = std::function<SteadyTime()>;

// The dashboard's lock as the program keeps it. The page's lock screen alone is undone by a
// reload; this one makes the operations behind it refuse until the administrator password
// is given, and it outlives the program: a program that was locked starts locked.
class AdminGate {
 public:
  static constexpr int kAllowedWrongInARow = 5;
  static constexpr std::chrono::seconds kPauseAfterWrong{30};

  struct Deps {
    // Holds the file "dashboard-lock"; made (private) when the state is first written.
    std::string stateDir;
    // The administrator's password check: false for a wrong one, an error when the check
    // could not be made.
    std::function<Result<bool>(const std::string&)> verify;
    // Whether the check has any password to compare with.
    std::function<db::AdminPasswordPresence()> presence;
    SteadyClock now = [] { return std::chrono::steady_clock::now(); };
  };

  explicit AdminGate(Deps deps);

  // Closes the gate, unless there is no administrator password that could open it again.
  // While the database cannot tell, the gate closes: see GetLockState for the way out.
  Status LockDashboard();
  // Whether the gate is closed. A closed gate that no password could open (the database
  // says there is none) opens here, so that losing the administrator locks nobody out.
  bool GetLockState();
  // The password check; the right password opens the gate. After kAllowedWrongInARow wrong
  // ones in a row, nothing is checked until kPauseAfterWrong has passed since the last.
  Result<bool> VerifyAdminPassword(const std::string& password);

  // Whether the gate is closed now; asked for every batch of dashboard log lines.
  bool closed() const;
  // The answer of a guarded operation while the gate is closed; nothing while it is open.
  std::optional<Error> refusal() const;

 private:
  // Changes and keeps the state; mutex_ held.
  Status setLocked(bool locked);

  Deps deps_;
  std::string statePath_;
  mutable std::mutex mutex_;
  bool locked_;
  // Checks run one at a time, so that guesses sent together are counted one by one.
  std::mutex checking_;
  int wrongInARow_ = 0;
  SteadyTime lastWrong_{};
};

// `operation` behind the gate: while it is closed, the gate's refusal is answered before the
// arguments are even read, and the operation is not run.
bridge::Operation gated(const AdminGate& gate, bridge::Operation operation);

}  // namespace tollivan
