/*
 * Pins down, without a running server, the placeholder lists written into statements, the refusal
 * of text values holding a NUL byte, the account deletion steps, and the test that tells a missing
 * table or column from other failures.
 */
#include "db/connection.h"

#include <gtest/gtest.h>

#include "db/accounts.h"

namespace tollivan::db {
namespace {

TEST(Connection, ListsOfValuesPutOnlyNumberedPlaceholdersIntoTheStatement) {
  EXPECT_EQ(placeholderList(0), "");
  EXPECT_EQ(placeholderList(1), "$1");
  EXPECT_EQ(placeholderList(3), "$1,$2,$3");
  // The helper sets no limit of its own: 65536 is one more than PostgreSQL takes in a single
  // statement.
  EXPECT_TRUE(placeholderList(65536).ends_with(",$65535,$65536"));
}

TEST(Connection, ValuesWithANulByteAreRefusedBeforeAnythingIsSent) {
  Connection conn(DbSettings{});  // the defaults: nothing is contacted
  // The explicit length 3 keeps the bytes after the NUL; from the bare literal the string would
  // end at "a".
  const std::string params[] = {std::string("a\0b", 3)};
  const Status s = conn.exec("SELECT $1", params);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(),
            "ERROR: invalid byte sequence for encoding \"UTF8\": 0x00 (SQLSTATE 22021)");
}

TEST(DeletionSteps, ThirteenStepsInOrderEachForOneAccountOrEveryDeactivatedOne) {
  const auto& steps = deletionSteps();
  ASSERT_EQ(steps.size(), 13u);
  EXPECT_EQ(steps.front().label, "sendoc 참조 해제");
  EXPECT_EQ(steps.back().label, "교육과정 평가");
  EXPECT_EQ(steps[3].forOne, "DELETE FROM parent_students WHERE parent_id = $1 OR student_id = $1");
  EXPECT_EQ(steps[3].forInactive,
            "DELETE FROM parent_students WHERE parent_id IN (SELECT id FROM users WHERE "
            "is_active = false) OR student_id IN (SELECT id FROM users WHERE is_active = false)");
  for (const DeletionStep& step : steps) {
    // This form picks its accounts by subquery, so a leftover $1 would have no account id to stand
    // for.
    EXPECT_EQ(step.forInactive.find('$'), std::string::npos) << step.label;
  }
}

TEST(DeletionSteps, OnlyAMissingTableOrColumnIsTolerated) {
  // The SQLSTATE decides, not the English wording: a Korean message and the bare code count too.
  for (std::string_view text :
       {"ERROR: relation \"gatongs\" does not exist (SQLSTATE 42P01)",
        "ERROR: column \"target_student_id\" does not exist (SQLSTATE 42703)",
        "오류: \"gatongs\" 이름의 릴레이션(relation)이 없습니다 (SQLSTATE 42P01)", "42P01",
        "42703"}) {
    EXPECT_TRUE(isMissingRelation(text)) << text;
  }
  // The last text carries neither code, and its capitals differ from the server's "does not
  // exist".
  for (std::string_view text :
       {"ERROR: permission denied for table student_absences (SQLSTATE 42501)",
        "ERROR: null value in column \"author_id\" violates not-null constraint (SQLSTATE 23502)",
        "ERROR: relation \"gatongs\" Does Not Exist"}) {
    EXPECT_FALSE(isMissingRelation(text)) << text;
  }
}

}  // namespace
}  // namespace tollivan::db
