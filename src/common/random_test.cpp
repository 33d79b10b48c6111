/*
 * Tests the random text generators in two ways. With the real source it can check only what holds
 * for whatever bytes come: length, alphabet, padding, and that two values differ. With a scripted
 * source that counts upwards or fails, it checks the exact mapping from bytes to characters and
 * that a failure comes back as an error instead of a value.
 */
#include "common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "common/random_test_support.h"

namespace tollivan {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// True for an empty string, which the "hex 0" case relies on.
bool allIn(std::string_view s, std::string_view alphabet) {
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

struct GeneratorCase {
  const char* name;
  std::function<Result<std::string>()> generate;
  // Counted in characters with the padding included, not in random bytes.
  std::size_t length;
  std::string_view alphabet;
  std::string_view padding;  // what the value must end with
};

// Hexadecimal doubles the byte count. Base64 turns each started group of 3 bytes into 4
// characters: 64 bytes are 21 groups and one byte over, so 22 * 4 = 88 characters ending in "==",
// while 3 bytes fill their group and need no padding.
const GeneratorCase kGenerators[] = {
    {"hex 16", [] { return randHex(16); }, 32, kHex, ""},
    {"hex 24", [] { return randHex(24); }, 48, kHex, ""},
    {"hex 0", [] { return randHex(0); }, 0, kHex, ""},
    {"base64 64", [] { return randBase64(64); }, 88, kBase64, "=="},
    {"base64 2", [] { return randBase64(2); }, 4, kBase64, "="},
    {"base64 3", [] { return randBase64(3); }, 4, kBase64, ""},
    {"string 32", [] { return randString(32); }, 32, kAlnum, ""},
};

TEST(Random, ValuesHaveTheirLengthAndAlphabet) {
  for (const auto& c : kGenerators) {
    SCOPED_TRACE(c.name);
    auto value = c.generate();
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(value->size(), c.length);
    // Must stop the test on failure, because the next line subtracts the padding's length from the
    // value's.
    ASSERT_TRUE(value->ends_with(c.padding));
    const std::string_view body(value->data(), value->size() - c.padding.size());
    EXPECT_TRUE(allIn(body, c.alphabet));
  }
}

TEST(Random, TwoCallsDiffer) {
  for (const auto& c : kGenerators) {
    // Short values may coincide by chance, and two empty ones are always equal.
    if (c.length < 16) continue;
    SCOPED_TRACE(c.name);
    auto a = c.generate();
    auto b = c.generate();
    ASSERT_TRUE(a && b);
    // Written as a plain condition, so a failure prints the expression and not the two generated
    // values.
    EXPECT_TRUE(*a != *b);
  }
}

// With a source that yields 0, 1, 2, ... the mapping from bytes to characters is visible.
TEST(Random, MapsBytesInOrder) {
  // The count runs on from call to call, so the calls below depend on their order: each starts at
  // the byte after the last one used.
  testutil::ScriptedRandom counting(testutil::ScriptedRandom::Mode::Counting);
  auto hex = randHex(3);  // bytes 0..2
  ASSERT_TRUE(hex);
  EXPECT_EQ(*hex, "000102");
  auto b64 = randBase64(4);  // bytes 3..6
  ASSERT_TRUE(b64);
  EXPECT_EQ(*b64, "AwQFBg==");
  // Bytes 7..254 then 255, 0, 1: each picks alphabet[byte % 62].
  auto str = randString(251);
  ASSERT_TRUE(str);
  std::string expected;
  // b goes up to 257 and wraps as a byte does: 255 picks index 255 % 62 = 7, the same 'h' as byte
  // 7, and 256 becomes byte 0, or 'a'.
  for (unsigned b = 7; b < 7 + 251; ++b) expected += kAlnum[(b % 256) % 62];
  EXPECT_EQ(*str, expected);
}

TEST(Random, SourceFailureCarriesOpenSslText) {
  testutil::ScriptedRandom failing(testutil::ScriptedRandom::Mode::Fail);
  for (const auto& c : kGenerators) {
    // Only requests for at least one byte are required to fail here.
    if (c.length == 0) continue;
    SCOPED_TRACE(c.name);
    auto value = c.generate();
    // Has to stop the test, since reading error() from a result that holds a value is undefined.
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().text().starts_with("RAND_bytes failed: ")) << value.error().text();
    EXPECT_NE(value.error().text().find(testutil::ScriptedRandom::kFailureDetail),
              std::string::npos)
        << value.error().text();
  }
}

TEST(Random, UuidsAreVersionFourAndDiffer) {
  auto a = generateUUID();
  auto b = generateUUID();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const std::string& id : {*a, *b}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[dash], '-');
    // Index 14 is the first digit of byte 6, after 8 digits, a dash, 4 digits and a dash; it holds
    // the version.
    EXPECT_EQ(id[14], '4');
    // The top two bits of byte 8 are forced to 10, which leaves 8, 9, a or b as its first digit.
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);
    std::string digits = id;
    std::erase(digits, '-');
    EXPECT_TRUE(allIn(digits, kHex));
  }
}

// Version and variant bits are forced over whatever the source gave, and the byte order holds.
TEST(Random, UuidLaysBytesOutInOrder) {
  testutil::ScriptedRandom counting(testutil::ScriptedRandom::Mode::Counting);
  auto id = generateUUID();  // bytes 0..15; byte 6 -> 0x46, byte 8 -> 0x88
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

// The buffer starts out zeroed, so an ignored failure would still give a well-formed version 4
// text, 00000000-0000-4000-8000-000000000000, the same on each call.
TEST(Random, UuidIsNeverMadeFromUnfilledBytes) {
  testutil::ScriptedRandom failing(testutil::ScriptedRandom::Mode::Fail);
  auto id = generateUUID();
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().text().starts_with("RAND_bytes failed: "));
}

}  // namespace
}  // namespace tollivan
