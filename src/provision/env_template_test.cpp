/*
 * Checks the .env line rewriter, the key lookup and the table of secret generators against tables
 * of expected results. The replacement and presence tests run their rows with one shared key, so a
 * row differs from the next only in its text. The last test calls the real generators, whose
 * values are random, and therefore compares length, prefix, alphabet and padding instead of a
 * fixed string.
 */
#include "provision/env_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace tollivan {
namespace {

// The rows below spell this key out in their texts, so changing it here means changing them too.
constexpr std::string_view kKey = "AES_MASTER_KEY";

struct ReplaceCase {
  const char* name;
  std::string_view text;
  std::string_view expected;
};

// Rows that expect their own text back pin what must stay untouched. In the CRLF row the matched
// line ends in a bare line feed, while "B=2\r\n" keeps its carriage return.
const ReplaceCase kReplaceCases[] = {
    {"line among others", "A=1\nAES_MASTER_KEY=old\nB=2\n", "A=1\nAES_MASTER_KEY=NEW\nB=2\n"},
    {"only line, no final line feed", "AES_MASTER_KEY=old", "AES_MASTER_KEY=NEW"},
    {"empty value", "AES_MASTER_KEY=\n", "AES_MASTER_KEY=NEW\n"},
    {"blanks around equals", "AES_MASTER_KEY \t\f= \t old value \n", "AES_MASTER_KEY=NEW\n"},
    {"carriage return is a blank", "AES_MASTER_KEY\r=old\n", "AES_MASTER_KEY=NEW\n"},
    {"CRLF line loses its CR", "AES_MASTER_KEY=old\r\nB=2\r\n", "AES_MASTER_KEY=NEW\nB=2\r\n"},
    {"every matching line", "AES_MASTER_KEY=a\n#x\nAES_MASTER_KEY = b\n",
     "AES_MASTER_KEY=NEW\n#x\nAES_MASTER_KEY=NEW\n"},
    {"blank lines kept", "\nAES_MASTER_KEY=old\n\n", "\nAES_MASTER_KEY=NEW\n\n"},
    {"leading blank", " AES_MASTER_KEY=old\n", " AES_MASTER_KEY=old\n"},
    {"comment", "# AES_MASTER_KEY=old\n#AES_MASTER_KEY=old\n",
     "# AES_MASTER_KEY=old\n#AES_MASTER_KEY=old\n"},
    {"word before", "export AES_MASTER_KEY=old\n", "export AES_MASTER_KEY=old\n"},
    {"key inside another value", "B=AES_MASTER_KEY=old\n", "B=AES_MASTER_KEY=old\n"},
    {"longer key", "AES_MASTER_KEY_OLD=old\nAES_MASTER_KEYS = x\n",
     "AES_MASTER_KEY_OLD=old\nAES_MASTER_KEYS = x\n"},
    {"equals only on the next line", "AES_MASTER_KEY\n=old\n", "AES_MASTER_KEY\n=old\n"},
    {"key without equals", "AES_MASTER_KEY old\nAES_MASTER_KEY",
     "AES_MASTER_KEY old\nAES_MASTER_KEY"},
    {"empty text", "", ""},
};

TEST(EnvTemplate, ReplacesExactlyTheKeysSettingLines) {
  for (const auto& c : kReplaceCases) {
    EXPECT_EQ(replaceEnvPlaceholder(c.text, kKey, "NEW"), c.expected) << c.name;
  }
}

TEST(EnvTemplate, ValueIsTakenLiterally) {
  // The raw string holds characters that a regex replacement would expand, such as $1, \1 and &.
  // The expected text is the same value with ordinary escapes.
  EXPECT_EQ(replaceEnvPlaceholder("AES_MASTER_KEY=x\n", kKey, R"($1 ${0} \1 & ")"),
            "AES_MASTER_KEY=$1 ${0} \\1 & \"\n");
}

struct PresenceCase {
  const char* name;
  std::string_view text;
  bool present;
};

const PresenceCase kPresenceCases[] = {
    {"value", "AES_MASTER_KEY=x", true},
    {"empty value", "A=1\nAES_MASTER_KEY=\n", true},
    {"placeholder", "AES_MASTER_KEY=change_me\n", true},
    {"blanks before equals", "AES_MASTER_KEY \t=x\n", true},
    {"CRLF file", "A=1\r\nAES_MASTER_KEY=x\r\n", true},
    {"comment", "# AES_MASTER_KEY=x\n", false},
    {"leading blank", " AES_MASTER_KEY=x\n", false},
    {"longer key", "AES_MASTER_KEY_OLD=x\n", false},
    {"equals on the next line", "AES_MASTER_KEY\n=x\n", false},
    {"no equals", "AES_MASTER_KEY\n", false},
    {"empty text", "", false},
};

TEST(EnvTemplate, PresenceNeedsKeyBlanksAndEqualsAtLineStart) {
  for (const auto& c : kPresenceCases) EXPECT_EQ(envHasKey(c.text, kKey), c.present) << c.name;
}

// True for an empty s as well, so the length has to be checked separately.
bool isAllOf(std::string_view s, std::string_view alphabet) {
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

constexpr std::string_view kHex = "0123456789abcdef";
// "=" is left out on purpose: padding inside the body then fails the alphabet check.
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct SecretForm {
  std::string_view key;
  std::string_view prefix;
  std::size_t bodyLength;
  std::string_view alphabet;
  std::string_view padding;
};

// Lengths count characters, not random bytes: randHex(16) gives 32 digits. For randBase64(64), 63
// bytes make 84 characters and the last byte makes 2 more plus "==", hence a body of 86 and 88 in
// all.
const SecretForm kForms[] = {
    {"AES_MASTER_KEY", "", 32, kHex, ""},
    {"BLIND_INDEX_SALT", "", 48, kHex, ""},
    {"PSEUDONYM_PEPPER", "", 48, kHex, ""},
    {"JWT_SECRET", "", 86, kBase64, "=="},
    {"ADMIN_SYNC_KEY", "ugkcjky_bfbed_vccj_qbo_", 32, kAlnum, ""},
    {"SYNC_SHARED_KEY", "oepgcez_rqwo_gnlkbo_eyj_", 32, kAlnum, ""},
};

// Values are secrets even here: only their form is reported, never their text.
TEST(EnvTemplate, SecretTableListsTheSixKeysInOrderWithTheirForms) {
  const auto& secrets = envSecrets();
  // Must stop the test on a mismatch, because the loop indexes kForms by the position in secrets.
  ASSERT_EQ(secrets.size(), std::size(kForms));
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    const SecretForm& form = kForms[i];
    SCOPED_TRACE(form.key);
    EXPECT_EQ(secrets[i].key, form.key);
    auto value = secrets[i].generate();
    ASSERT_TRUE(value) << value.error().text();
    std::string_view v = *value;
    // Fatal because substr below throws if the value is shorter than the prefix.
    ASSERT_EQ(v.size(), form.prefix.size() + form.bodyLength + form.padding.size());
    // EXPECT_TRUE on a bool keeps the value itself out of a failure message.
    EXPECT_TRUE(v.starts_with(form.prefix));
    EXPECT_TRUE(v.ends_with(form.padding));
    EXPECT_TRUE(isAllOf(v.substr(form.prefix.size(), form.bodyLength), form.alphabet));
  }
}

}  // namespace
}  // namespace tollivan
