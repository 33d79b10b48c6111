/*
 * Pins down how .env text turns into general settings, database settings and the master key. The
 * two kinds of reading differ: general settings are trimmed and the last line for a key wins,
 * while the master key must sit on an exactly written line and the first fitting value wins. Text
 * is fed in as literals until the last test, which writes a real .env to a temporary directory,
 * reads it through the functions that take a directory, then deletes it and expects empty results
 * or defaults.
 */
#include "common/env_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tollivan {
namespace {

TEST(EnvSettings, LinesAreTrimmedSplitAtTheirFirstEqualsAndTheLastOneWins) {
  const EnvSettings env = parseEnvSettings(
      "# comment\n"
      "  DB_HOST = db.local  \r\n"
      "\n"
      "   # indented comment=1\n"
      "no equals sign\n"
      "DB_PASSWORD=a=b 'c' \"d\"\n"
      "DB_PORT=1\n"
      "\tDB_PORT\t=\t6543\t\n"
      "=orphan value\n"
      "EMPTY=");
  // The whole map is compared, so a skipped line that left an entry behind would fail too.
  // "=orphan value" does have an equals sign and is therefore kept, under an empty key; DB_PORT=1
  // gives way to the later 6543.
  EXPECT_EQ(env, (EnvSettings{{"DB_HOST", "db.local"},
                              {"DB_PASSWORD", "a=b 'c' \"d\""},
                              {"DB_PORT", "6543"},
                              {"", "orphan value"},
                              {"EMPTY", ""}}));
}

TEST(EnvSettings, MissingOrEmptyDatabaseSettingsTakeTheirDefaultsAndNoPassword) {
  // An empty directory name means no file is read, so each field shows its default.
  const DbSettings defaults = readDbSettings("");
  EXPECT_EQ(defaults.host, "localhost");
  EXPECT_EQ(defaults.port, "5432");
  EXPECT_EQ(defaults.user, "narveli");
  EXPECT_EQ(defaults.password, std::nullopt);
  EXPECT_EQ(defaults.dbname, "narveli");
  EXPECT_EQ(defaults.sslmode, "disable");

  // Here the keys exist with empty values, which must count the same as absent ones.
  const DbSettings empty = dbSettingsFrom(
      parseEnvSettings("DB_HOST=\nDB_PORT=\nDB_USER=\nDB_PASSWORD=\nDB_NAME=\nDB_SSLMODE=\n"));
  EXPECT_EQ(empty.host, "localhost");
  EXPECT_EQ(empty.password, std::nullopt);

  // Inner spaces survive because trimming touches only the ends of a value.
  const DbSettings set = dbSettingsFrom(parseEnvSettings(
      "DB_HOST=h\nDB_PORT=1\nDB_USER=u s\nDB_PASSWORD=p w\nDB_NAME=n\nDB_SSLMODE=require\n"));
  EXPECT_EQ(set.host, "h");
  EXPECT_EQ(set.port, "1");
  EXPECT_EQ(set.user, "u s");
  EXPECT_EQ(set.password, "p w");
  EXPECT_EQ(set.dbname, "n");
  EXPECT_EQ(set.sslmode, "require");
}

// 32 characters, counted as 32 key bytes although they look like hexadecimal.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

struct KeyCase {
  const char* name;
  // Owned, because the cases build it by concatenation; the expected key can be a view since it
  // points at kKey or a literal.
  std::string text;
  std::string_view key;
};

TEST(EnvSettings, TheMasterKeyIsTheFirst32ByteValueOfAnExactKeyLine) {
  const std::string k(kKey);
  // Length decides several cases: the 31-byte value is passed over and the search goes on, a
  // leading tab makes 33 bytes, and doubled text makes 64. For the reading limit of 65536 bytes,
  // "X=" plus 65536 characters gives a line of 65538 and stops the reading, while "X=" plus 65526
  // gives 65528 and lets the key after it be found.
  const KeyCase cases[] = {
      {"plain", "AES_MASTER_KEY=" + k + "\n", kKey},
      {"CRLF", "AES_MASTER_KEY=" + k + "\r\n", kKey},
      {"no final line feed", "A=1\nAES_MASTER_KEY=" + k, kKey},
      {"quotes and spaces in any mix", "AES_MASTER_KEY= \"' " + k + "'\"  ' \n", kKey},
      {"31 characters, then 32", "AES_MASTER_KEY=" + k.substr(1) + "\nAES_MASTER_KEY=" + k, kKey},
      {"the first of two keys", "AES_MASTER_KEY=" + k + "\nAES_MASTER_KEY=" + std::string(32, 'x'),
       kKey},
      {"a tab stays part of the value", "AES_MASTER_KEY=\t" + k + "\n", ""},
      {"64 hexadecimal characters", "AES_MASTER_KEY=" + k + k + "\n", ""},
      {"space before the equals sign", "AES_MASTER_KEY =" + k + "\n", ""},
      {"indented", " AES_MASTER_KEY=" + k + "\n", ""},
      {"lower case", "aes_master_key=" + k + "\n", ""},
      {"no key line", "AES_KEY=" + k + "\n", ""},
      {"a very long line ends the reading",
       "X=" + std::string(64 * 1024, 'y') + "\nAES_MASTER_KEY=" + k + "\n", ""},
      {"a long line below the limit does not",
       "X=" + std::string(64 * 1024 - 10, 'y') + "\nAES_MASTER_KEY=" + k + "\n", kKey},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(masterKeyFromEnvText(c.text), c.key) << c.name;
}

TEST(EnvSettings, FilesOfTheBackendDirectory) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tollivan-env-settings-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the first read. The spaces around the second "=" are fine for a general setting but would
  // disqualify a master key line.
  std::ofstream(dir / ".env") << "AES_MASTER_KEY=\"" << kKey << "\"\n"
                              << "ADMIN_FALLBACK_PASSWORD_HASH = $2b$10$abc \n"
                              << "DB_NAME=school\n";
  EXPECT_EQ(readMasterKey(dir.string()), kKey);
  EXPECT_EQ(readFallbackPasswordHash(dir.string()), "$2b$10$abc");
  EXPECT_EQ(readDbSettings(dir.string()).dbname, "school");
  std::filesystem::remove_all(dir);
  // The same calls now find nothing, which shows that they go back to the file and do not repeat
  // an earlier answer.
  EXPECT_EQ(readMasterKey(dir.string()), "");
  EXPECT_EQ(readFallbackPasswordHash(dir.string()), "");
  EXPECT_EQ(readDbSettings(dir.string()).dbname, "narveli");
}

}  // namespace
}  // namespace tollivan
