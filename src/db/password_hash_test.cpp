/*
 * Checks hashing and matching against each other, at the 72-byte limit and with hashes that are
 * not bcrypt's.
 */
#include "db/password_hash.h"

#include <gtest/gtest.h>

namespace tollivan::db {
namespace {

TEST(PasswordHash, HashesAtTheGivenCostWithAFreshSaltUpToSeventyTwoBytes) {
  const std::string longest(72, 'p');
  auto first = bcryptHash(longest, 10);
  auto second = bcryptHash(longest, 10);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("$2b$10$")) << *first;
  EXPECT_EQ(first->size(), 60u);
  // The same password and cost give different texts because the salt differs.
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(bcryptMatches(longest, *first));
  EXPECT_FALSE(bcryptMatches(longest.substr(1), *first));

  // An empty password is hashed like another. Cost 4 is bcrypt's lowest and keeps the tests quick.
  auto empty = bcryptHash("", 4);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(bcryptMatches("", *empty));
  EXPECT_FALSE(bcryptMatches(" ", *empty));
}

TEST(PasswordHash, RefusesWhatTheHasherWouldCutShort) {
  auto tooLong = bcryptHash(std::string(73, 'p'), 4);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().text(), "bcrypt: password length exceeds 72 bytes");
  EXPECT_FALSE(bcryptHash(std::string("ab\0cd", 5), 4));

  // The hasher itself would accept these: its hash only covers the first 72 bytes / up to NUL.
  auto hash = bcryptHash(std::string(72, 'p'), 4);
  ASSERT_TRUE(hash);
  // Without the length check this would match, as the first 72 bytes are the same.
  EXPECT_FALSE(bcryptMatches(std::string(73, 'p'), *hash));
  auto ab = bcryptHash("ab", 4);
  ASSERT_TRUE(ab);
  EXPECT_FALSE(bcryptMatches(std::string("ab\0cd", 5), *ab));
}

TEST(PasswordHash, OnlyWellFormedBcryptHashesMatch) {
  auto hash = bcryptHash("secret", 4);
  ASSERT_TRUE(hash);
  // The other bcrypt prefixes name the same computation for such a password.
  for (const char* prefix : {"$2a$", "$2y$"}) {
    // substr(4) removes "$2b$" and keeps cost, salt and digest.
    EXPECT_TRUE(bcryptMatches("secret", prefix + hash->substr(4))) << prefix;
  }
  // The entries starting with "$5$", "$2x$" and "se" are 60 characters long, so the prefix check
  // has to turn them away, not the length check.
  const std::string notBcrypt[] = {
      "",
      "secret",
      hash->substr(0, 59),
      *hash + "x",
      "$1$saltsalt$abcdefghijklmnopqrstuv",
      "$5$" + hash->substr(3),
      "$2x$" + hash->substr(4),
      "se" + std::string(58, 'c'),
  };
  for (const std::string& h : notBcrypt) EXPECT_FALSE(bcryptMatches("secret", h)) << h;
}

}  // namespace
}  // namespace tollivan::db
