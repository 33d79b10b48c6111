/*
 * Checks decryption with a key passed in and with a key read from a backend directory. Sealed
 * values must come back as plain text, and whatever cannot be opened must come back as stored. The
 * first test runs a table of cases against one key; the second moves the process into a temporary
 * directory, so its steps depend on their order.
 */
#include "db/protected_value.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend_crypto.h"
#include "common/base64.h"

namespace tollivan::db {
namespace {

// Used as 32 raw characters, not as hex for 16 bytes, because the key must be exactly 32 bytes.
constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";

struct DecryptCase {
  const char* name;
  std::string stored;
  std::string expected;
};

TEST(ProtectedValue, DecryptsBackendValuesAndKeepsEverythingElseAsStored) {
  const std::string sealed = testutil::sealForBackend("홍길동", kKey);
  std::string altered = *decodeBase64(sealed);
  // Flips one bit in the last byte, which belongs to the tag, so authentication has to fail.
  altered.back() ^= 1;
  const std::string otherKey = testutil::sealForBackend("홍길동", std::string(32, 'k'));
  const DecryptCase cases[] = {
      {"protected Korean name", sealed, "홍길동"},
      {"protected empty text", testutil::sealForBackend("", kKey), ""},
      {"encrypted under another key", otherKey, otherKey},
      {"altered in storage", encodeBase64(altered), encodeBase64(altered)},
      {"plain name", "홍길동", "홍길동"},
      {"plain telephone number", "010-1234-5678", "010-1234-5678"},
      {"Base64 of 27 bytes, too short for nonce and tag", encodeBase64(std::string(27, 'a')),
       encodeBase64(std::string(27, 'a'))},
      {"Base64 of 11 bytes", encodeBase64(std::string(11, 'a')),
       encodeBase64(std::string(11, 'a'))},
      {"unpadded", sealed.substr(0, sealed.find('=')) + "x",
       sealed.substr(0, sealed.find('=')) + "x"},
      {"empty", "", ""},
  };
  for (const DecryptCase& c : cases)
    EXPECT_EQ(decryptWithKey(c.stored, kKey), c.expected) << c.name;
  // Dropping the first character leaves a 31-byte key, which is refused before anything is
  // decoded.
  EXPECT_EQ(decryptWithKey(sealed, kKey.substr(1)), sealed);
}

TEST(ProtectedValue, TheKeyComesFromTheBackendDirectoryFoundAtEachCall) {
  const auto home = std::filesystem::temp_directory_path() /
                    ("tollivan-protected-value-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "backend");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(home);
  const std::string sealed = testutil::sealForBackend("김영희", kKey);

  EXPECT_EQ(decryptString(sealed), sealed);  // no .env yet
  std::ofstream(home / "backend" / ".env") << "AES_MASTER_KEY=" << kKey << "\n";
  EXPECT_EQ(decryptString(sealed), "김영희");
  Decryptor perOperation((home / "backend").string());
  EXPECT_EQ(perOperation.decrypt(sealed), "김영희");
  // A value that cannot be opened must not spoil the kept opener: the sealed one after it still
  // decrypts.
  EXPECT_EQ(perOperation.decrypt("plain"), "plain");
  EXPECT_EQ(perOperation.decrypt(testutil::sealForBackend("두번째", kKey)), "두번째");

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tollivan::db
