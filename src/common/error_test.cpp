/*
 * Checks that wrapped errors chain their texts and causes, and that a Result holds either a value
 * or an error.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace tollivan {
namespace {

// Both returns rely on implicit conversion, from Error and from int, into the Result.
Result<int> parsePositive(int v) {
  if (v <= 0) return fail("not positive");
  return v;
}

TEST(Error, WrapPrefixesWordsAndKeepsCause) {
  Error inner("disk full");
  Error mid = Error::wrap("writing .env", inner);
  Error outer = Error::wrap("provisioning", mid);
  EXPECT_EQ(outer.text(), "provisioning: writing .env: disk full");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->text(), "writing .env: disk full");
  // root() walks past mid to the innermost error, whose text carries no added words.
  EXPECT_EQ(outer.root().text(), "disk full");
  // wrap takes its cause by value, so the caller's own error stays as it was.
  EXPECT_EQ(inner.cause(), nullptr);
}

TEST(Error, ResultCarriesValueOrError) {
  auto good = parsePositive(3);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 3);
  auto bad = parsePositive(0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "not positive");
  Status done = ok();
  EXPECT_TRUE(done);
  Status failed = fail("x");
  EXPECT_EQ(failed.error().text(), "x");
}

}  // namespace
}  // namespace tollivan
