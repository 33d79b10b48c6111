/*
 * Changes and permanently deletes user accounts. The single-statement changes go through
 * runSingle, each on a connection of its own; the two permanent deletions go through runDeletion,
 * which keeps one connection from BEGIN to COMMIT, since a transaction belongs to its session. It
 * walks the list from deletionSteps, asks isMissingRelation whether a failed step may be skipped,
 * and deletes the users rows last. Any other failed step rolls the whole transaction back.
 */
#include "db/accounts.h"

#include <fmt/format.h>

#include <vector>

#include "db/connection.h"
#include "db/password_hash.h"

namespace tollivan::db {

namespace {

// bcrypt's cost is an exponent: 10 means 2^10 = 1024 rounds.
constexpr int kPasswordCost = 10;

// Derives the bulk form from the one-account form: "WHERE user_id = $1" becomes "WHERE user_id IN
// (SELECT id FROM users WHERE is_active = false)". It relies on that exact spelling, spaces
// included; "user_id=$1" would keep its placeholder.
std::string forEveryInactive(std::string_view forOne) {
  static constexpr std::string_view kOne = " = $1";
  static constexpr std::string_view kAll = " IN (SELECT id FROM users WHERE is_active = false)";
  std::string out(forOne);
  // Goes on behind the inserted text, so both halves of "parent_id = $1 OR student_id = $1" are
  // replaced.
  for (auto at = out.find(kOne); at != std::string::npos; at = out.find(kOne, at + kAll.size())) {
    out.replace(at, kOne.size(), kAll);
  }
  return out;
}

Status runSingle(const std::string& backendDir, std::string_view statement,
                 std::span<const std::string> params) {
  auto conn = getDBConn(backendDir);
  if (!conn) return conn.error();
  return conn->exec(statement, params);
}

// What sets the two deletions apart. The savepoint name is formatted into the SQL text, so it must
// be a fixed identifier.
struct Deletion {
  std::string_view savepoint;  // "delete_sp" or "delete_all_sp"
  bool forOne;
  std::string_view finalStatement;
  std::string_view finalFailure;
};

// Each step runs under a savepoint: a statement that fails inside a transaction makes the
// server refuse every later one until the transaction goes back to a point before it, so a
// skipped step must not spoil the ones after it.
Status runDeletion(const std::string& backendDir, const Deletion& how,
                   std::span<const std::string> params) {
  auto conn = getDBConn(backendDir);
  if (!conn) return conn.error();
  if (Status begun = conn->exec("BEGIN"); !begun) return begun.error();
  const std::string savepoint = fmt::format("SAVEPOINT {}", how.savepoint);
  const std::string release = fmt::format("RELEASE SAVEPOINT {}", how.savepoint);
  const std::string rollbackTo = fmt::format("ROLLBACK TO SAVEPOINT {}", how.savepoint);
  for (const DeletionStep& step : deletionSteps()) {
    (void)conn->exec(savepoint);
    // The bulk form has no placeholder left, so it goes without params; the server refuses more
    // values than a statement has placeholders.
    Status done = how.forOne ? conn->exec(step.forOne, params) : conn->exec(step.forInactive);
    // Three outcomes: success drops the savepoint, a missing table or column goes back to it and
    // on to the next step, anything else abandons the transaction.
    if (done) {
      (void)conn->exec(release);
    } else if (isMissingRelation(done.error().text())) {
      (void)conn->exec(rollbackTo);
    } else {
      (void)conn->exec("ROLLBACK");
      return Error::wrap(fmt::format("{} 처리 중 DB 오류", step.label), done.error());
    }
  }
  // Last, because the steps above clear the rows that refer to these users.
  if (Status deleted = conn->exec(how.finalStatement, params); !deleted) {
    (void)conn->exec("ROLLBACK");
    return Error::wrap(how.finalFailure, deleted.error());
  }
  // commit() rather than exec("COMMIT"), because exec ignores the tag that shows a rollback.
  return conn->commit();
}

}  // namespace

const std::vector<DeletionStep>& deletionSteps() {
  // Built once, on the first call; label and forOne are views of string literals, so they stay
  // valid after the local table is gone.
  static const std::vector<DeletionStep> kSteps = [] {
    const std::pair<std::string_view, std::string_view> table[] = {
        {"sendoc 참조 해제", "UPDATE sendocs SET author_id = NULL WHERE author_id = $1"},
        {"schoolevent 참조 해제", "UPDATE school_events SET author_id = NULL WHERE author_id = $1"},
        {"gatong 참조 해제", "UPDATE gatongs SET author_id = NULL WHERE author_id = $1"},
        {"학부모-학생 연결", "DELETE FROM parent_students WHERE parent_id = $1 OR student_id = $1"},
        {"sendoc 수신자", "DELETE FROM sendoc_recipients WHERE user_id = $1"},
        {"gatong 응답", "DELETE FROM gatong_responses WHERE user_id = $1"},
        {"schoolevent 참여", "DELETE FROM school_event_participants WHERE user_id = $1"},
        {"ai 분석 기록",
         "DELETE FROM ai_analysis_logs WHERE teacher_id = $1 OR target_student_id = $1"},
        {"학생 상담 기록",
         "DELETE FROM student_counselings WHERE teacher_id = $1 OR student_id = $1"},
        {"학생 결석 기록", "DELETE FROM student_absences WHERE student_id = $1"},
        {"교사 인사 기록", "DELETE FROM teacher_hr_records WHERE teacher_id = $1"},
        {"교육과정 계획", "DELETE FROM curriculum_plans WHERE teacher_id = $1"},
        {"교육과정 평가",
         "DELETE FROM curriculum_evaluations WHERE teacher_id = $1 OR student_id = $1"},
    };
    std::vector<DeletionStep> steps;
    for (const auto& [label, forOne] : table) {
      steps.push_back({label, forOne, forEveryInactive(forOne)});
    }
    return steps;
  }();
  return kSteps;
}

bool isMissingRelation(std::string_view errorText) {
  // The server's English and Korean messages for a missing relation or column, and the
  // codes of an undefined table (42P01) and column (42703).
  for (std::string_view mark : {"does not exist", "릴레이션", "42P01", "42703"}) {
    // Connection appends "(SQLSTATE 42P01)" and the like to server errors, so the codes match
    // whatever the message language.
    if (errorText.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

Status deactivateUser(const std::string& backendDir, const std::string& id) {
  const std::string params[] = {id};
  return runSingle(backendDir, "UPDATE users SET is_active = false WHERE id = $1", params);
}

Status deactivateUsers(const std::string& backendDir, std::span<const std::string> ids) {
  // PostgreSQL rejects "IN ()" as a syntax error, so an empty list must not reach the statement.
  if (ids.empty()) return ok();
  // Three ids give "IN ($1,$2,$3)", with the ids bound in the same order.
  const std::string statement = fmt::format("UPDATE users SET is_active = false WHERE id IN ({})",
                                            placeholderList(ids.size()));
  return runSingle(backendDir, statement, ids);
}

Status reactivateUser(const std::string& backendDir, const std::string& id) {
  const std::string params[] = {id};
  return runSingle(backendDir, "UPDATE users SET is_active = true WHERE id = $1", params);
}

Status hardDeleteUser(const std::string& backendDir, const std::string& id) {
  // The one value serves as $1 in each step and in the final statement.
  const std::string params[] = {id};
  return runDeletion(
      backendDir,
      {"delete_sp", true, "DELETE FROM users WHERE id = $1", "사용자 본체 레코드 영구 삭제 실패"},
      params);
}

Status hardDeleteAllInactiveUsers(const std::string& backendDir) {
  return runDeletion(backendDir,
                     {"delete_all_sp", false, "DELETE FROM users WHERE is_active = false",
                      "비활성 사용자 본체 레코드 영구 삭제 실패"},
                     {});
}

Status resetUserPassword(const std::string& backendDir, const std::string& id,
                         const std::string& password) {
  // Hashed before runSingle, so a hashing failure returns before any connection opens.
  auto hash = bcryptHash(password, kPasswordCost);
  if (!hash) return hash.error();
  const std::string params[] = {*hash, id};
  return runSingle(backendDir, "UPDATE users SET password_hash = $1 WHERE id = $2", params);
}

Status updateUserPosition(const std::string& backendDir, const std::string& id,
                          const std::string& position) {
  const std::string params[] = {position, id};
  return runSingle(backendDir, "UPDATE users SET position = $1 WHERE id = $2", params);
}

Status updateUserRole(const std::string& backendDir, const std::string& id,
                      const std::string& role) {
  const std::string params[] = {role, id};
  return runSingle(backendDir, "UPDATE users SET role = $1 WHERE id = $2", params);
}

}  // namespace tollivan::db
