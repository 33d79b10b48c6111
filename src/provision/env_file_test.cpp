/*
 * Runs the provisioning of .env, and the atomic file write beneath it, on real files in throwaway
 * directories. A typical test writes a template or an existing .env, calls an EnvFile through
 * EnvUnderTest, then compares the result, the logged lines, the file's bytes and often its mode.
 * Generated values differ from run to run, so they are checked for their form and replaced by
 * marks before texts are compared. The failure tests make writing or the random source fail and
 * expect the directory as it was. The umask, the file size limit and the signal handler they
 * change belong to the whole process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/random_test_support.h"
#include "platform/file_write.h"
#include "provision/env_file.h"
#include "provision/env_template.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;

// Generated values are secrets even in tests: assertions report forms and redacted texts,
// never a value.

constexpr std::string_view kStartLine =
    "📝 [DASHBOARD] 로컬 설정 파일(.env)이 존재하지 않아 자동 프로비저닝을 시작합니다...";
constexpr std::string_view kCreatedLine =
    "✅ [DASHBOARD] 로컬 설정 파일(.env) 자동 프로비저닝 완료 (기기 전용 고유 암호화 키 생성됨)";
constexpr std::string_view kUpdatedLine =
    "✅ [DASHBOARD] 기존 로컬 설정 파일(.env)이 정상적으로 업데이트되었습니다.";

// The line completion logs for one appended key; kUpdatedLine follows once, after the last of
// them.
std::string addedLine(std::string_view key) {
  return "📝 [DASHBOARD] 누락된 필수 설정 변수(" + std::string(key) + ")를 감지하여 추가합니다.";
}

// Two tests cut one "KEY=change_me\n" line out of this text by searching for its exact spelling.
// When a line here is reworded, that search finds nothing and erase() throws, so change both
// together.
constexpr std::string_view kSixKeyTemplate =
    "# Backend settings\n"
    "DB_HOST=localhost\n"
    "DB_PORT=5432\n"
    "\n"
    "AES_MASTER_KEY=change_me\n"
    "BLIND_INDEX_SALT=change_me\n"
    "PSEUDONYM_PEPPER=change_me\n"
    "JWT_SECRET=change_me\n"
    "ADMIN_SYNC_KEY=change_me\n"
    "SYNC_SHARED_KEY=change_me\n"
    "DB_SSLMODE=disable\n";

// Six settings with ordinary, non-secret values: a complete file.
constexpr std::string_view kCompleteFile =
    "AES_MASTER_KEY=00000000000000000000000000000000\n"
    "BLIND_INDEX_SALT=salt\n"
    "PSEUDONYM_PEPPER=pepper\n"
    "JWT_SECRET=jwt\n"
    "ADMIN_SYNC_KEY=admin\n"
    "SYNC_SHARED_KEY=shared\n";

// A new directory for one test, removed with its contents at the end of the scope. It cannot be
// copied, because the first copy destroyed would delete the directory under the other.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tollivan-env-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
    // writable buffer, and path_ can be taken only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void writeText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted, as a directory is listed in no fixed order. Names beginning with a dot are included, so
// a leftover ".env.tmp-..." file shows up when two listings are compared.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An .env in a directory, and the lines its provisioning wrote for the user.
struct EnvUnderTest {
  std::string dir;
  std::vector<std::string> lines;
  // Both callbacks hold `this`, so the object must stay where it was built; EnvFile's mutex
  // already rules out copying and moving. `dir` and `lines` are declared first so that they exist
  // before env and outlive it. `dir` is read at each call, which lets a test set it after
  // construction.
  provision::EnvFile env{[this] { return dir; },
                         [this](const std::string& message) { lines.push_back(message); }};
};

const std::vector<std::string>& messages(const EnvUnderTest& app) {
  return app.lines;
}

// True for an empty `s`, so a caller that needs characters must check the length itself, as
// hasForm does.
bool isAllOf(std::string_view s, std::string_view alphabet) {
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

// A generated value is the prefix, then exactly bodyLength characters of the alphabet, then the
// padding. JWT_SECRET, for example, is 0 + 86 + 2 = 88 characters long, the Base64 length of 64
// bytes.
struct SecretForm {
  std::string_view key;
  std::string_view prefix;
  std::size_t bodyLength;
  std::string_view alphabet;
  std::string_view padding;
};

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

const SecretForm kForms[] = {
    {"AES_MASTER_KEY", "", 32, kHex, ""},
    {"BLIND_INDEX_SALT", "", 48, kHex, ""},
    {"PSEUDONYM_PEPPER", "", 48, kHex, ""},
    {"JWT_SECRET", "", 86, kBase64, "=="},
    {"ADMIN_SYNC_KEY", "ugkcjky_bfbed_vccj_qbo_", 32, kAlnum, ""},
    {"SYNC_SHARED_KEY", "oepgcez_rqwo_gnlkbo_eyj_", 32, kAlnum, ""},
};

// The total length is compared first. That keeps substr within the value, and it keeps prefix,
// body and padding from overlapping when the value is too short.
bool hasForm(const SecretForm& f, std::string_view v) {
  return v.size() == f.prefix.size() + f.bodyLength + f.padding.size() && v.starts_with(f.prefix) &&
         v.ends_with(f.padding) && isAllOf(v.substr(f.prefix.size(), f.bodyLength), f.alphabet);
}

// The value of the first line "key=..." in text.
std::optional<std::string> valueOf(std::string_view text, std::string_view key) {
  // With "=" in the searched text, AES_MASTER_KEY does not match a line "AES_MASTER_KEY_OLD=x". A
  // line with blanks before "=" is not found either, although envHasKey counts it as present.
  const std::string head = std::string(key) + "=";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line feed; it then ends with the text, and `start` passes the
    // size and ends the loop.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with(head)) return std::string(line.substr(head.size()));
    start = end + 1;
  }
  return std::nullopt;
}

// Checks the form of every generated value that text holds and returns text with each value
// replaced by "<KEY>", safe to compare and print.
std::string redactSecrets(std::string text) {
  for (const SecretForm& form : kForms) {
    const auto value = valueOf(text, form.key);
    // A key the text lacks is no failure here: the caller's comparison with its expected text
    // shows whether it should have been there.
    if (!value) continue;
    EXPECT_TRUE(hasForm(form, *value)) << form.key << " has the wrong form";
    // An empty value is found at every position, so the loop below would insert marks without end.
    if (value->empty()) continue;
    const std::string mark = "<" + std::string(form.key) + ">";
    // Each occurrence is replaced, not just the first. When a key stands twice with one value,
    // both lines get the mark; a second, different value would stay in the text and fail the
    // comparison.
    for (auto at = text.find(*value); at != std::string::npos; at = text.find(*value, at)) {
      text.replace(at, value->size(), mark);
      // The search goes on behind the mark, so the mark's own letters are never taken for the
      // value.
      at += mark.size();
    }
  }
  return text;
}

// Returns the same object, so that a test can set the directory and call env in one expression.
EnvUnderTest& inDir(EnvUnderTest& app, const TempDir& dir) {
  app.dir = dir.path();
  return app;
}

// `tmpl` is the whole .env.example and `expected` the whole .env made from it, so a change to any
// other byte fails the case.
struct CreationCase {
  const char* name;
  std::string_view tmpl;
  std::string_view expected;  // generated values as <KEY>
};

// A recognised line is rewritten whole as "KEY=value": in the second case the blanks before "="
// and the carriage return go, while the neighbouring lines keep theirs. The third case ends
// without a line feed and must stay so. In the last one no line starts with a wanted key, so the
// copy equals the template and creation still succeeds.
const CreationCase kCreationCases[] = {
    {"six placeholders among other settings", kSixKeyTemplate,
     "# Backend settings\n"
     "DB_HOST=localhost\n"
     "DB_PORT=5432\n"
     "\n"
     "AES_MASTER_KEY=<AES_MASTER_KEY>\n"
     "BLIND_INDEX_SALT=<BLIND_INDEX_SALT>\n"
     "PSEUDONYM_PEPPER=<PSEUDONYM_PEPPER>\n"
     "JWT_SECRET=<JWT_SECRET>\n"
     "ADMIN_SYNC_KEY=<ADMIN_SYNC_KEY>\n"
     "SYNC_SHARED_KEY=<SYNC_SHARED_KEY>\n"
     "DB_SSLMODE=disable\n"},
    {"blanks around equals, CRLF line ends", "DB_HOST=h\r\nAES_MASTER_KEY \t= change_me\r\n#\r\n",
     "DB_HOST=h\r\nAES_MASTER_KEY=<AES_MASTER_KEY>\n#\r\n"},
    {"a key twice gets one value", "JWT_SECRET=a\nDB_NAME=school\nJWT_SECRET = b",
     "JWT_SECRET=<JWT_SECRET>\nDB_NAME=school\nJWT_SECRET=<JWT_SECRET>"},
    {"look-alike lines stay", "# AES_MASTER_KEY=x\nAES_MASTER_KEY_OLD=x\n AES_MASTER_KEY=x\n",
     "# AES_MASTER_KEY=x\nAES_MASTER_KEY_OLD=x\n AES_MASTER_KEY=x\n"},
};

TEST(LocalEnv, CreatesEnvFromTemplateChangingOnlyTheSecretLines) {
  for (const auto& c : kCreationCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir.file(".env.example"), c.tmpl);
    EnvUnderTest app;
    Status status = inDir(app, dir).env.ensure();
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(messages(app),
              (std::vector<std::string>{std::string(kStartLine), std::string(kCreatedLine)}));
    // The template is input only; provisioning must not fill in its placeholders.
    EXPECT_EQ(readText(dir.file(".env.example")), c.tmpl);
    const std::string redacted = redactSecrets(readText(dir.file(".env")));
    // EXPECT_EQ would print both texts on failure, and a value that escaped the redaction with
    // them; a plain comparison prints neither.
    EXPECT_TRUE(redacted == c.expected) << "new .env differs from the template beyond its secrets";
    // The file holds every key of the backend: its owner's alone.
    EXPECT_EQ(fs::status(dir.file(".env")).permissions(), fs::perms(0600));
  }
}

// Creation replaces lines and adds none, so a key the template lacks is absent after the first
// start. The second start finds an existing file and takes the completion path, which appends it.
TEST(LocalEnv, KeyMissingFromTemplateIsAppendedAtTheNextStart) {
  TempDir dir;
  std::string tmpl(kSixKeyTemplate);
  // The line goes with its line feed, so no blank line stays behind in the template.
  tmpl.erase(tmpl.find("JWT_SECRET=change_me\n"),
             std::string_view("JWT_SECRET=change_me\n").size());
  writeText(dir.file(".env.example"), tmpl);
  EnvUnderTest app;
  inDir(app, dir);

  ASSERT_TRUE(app.env.ensure());
  const std::string first = readText(dir.file(".env"));
  EXPECT_FALSE(envHasKey(first, "JWT_SECRET"));

  // Drops the lines of the creation, so that the comparison below sees the second start alone.
  app.lines.clear();
  ASSERT_TRUE(app.env.ensure());
  EXPECT_EQ(messages(app),
            (std::vector<std::string>{addedLine("JWT_SECRET"), std::string(kUpdatedLine)}));
  const std::string second = readText(dir.file(".env"));
  // Ends the test when the old text is not the beginning of the new one; the substr below relies
  // on that.
  ASSERT_TRUE(second.starts_with(first)) << "existing lines changed";
  EXPECT_EQ(redactSecrets(second.substr(first.size())), "JWT_SECRET=<JWT_SECRET>\n");
}

TEST(LocalEnv, TwoCallersAtOnceMakeOneFileWithOneSetOfKeys) {
  // Two start paths (a start and the installation) may provision at the same moment; the
  // second must find the first one's file rather than draw other keys over it.
  for (int round = 0; round < 20; ++round) {
    // Which thread gets in first, and how far the other has come by then, varies; twenty fresh
    // directories give an overlap more chances to happen.
    TempDir dir;
    writeText(dir.file(".env.example"), kSixKeyTemplate);
    // Guards the vector independently of EnvFile's own lock, so the test does not lean on the very
    // serialisation it checks. The vector is read without it only after both threads are joined.
    std::mutex linesMu;
    std::vector<std::string> lines;
    provision::EnvFile env([&] { return dir.path(); },
                           [&](const std::string& m) {
                             std::lock_guard lock(linesMu);
                             lines.push_back(m);
                           });
    // Each thread writes its own Status, and join() makes both results visible here before they
    // are read.
    Status first = ok();
    Status second = ok();
    std::thread a([&] { first = env.ensure(); });
    std::thread b([&] { second = env.ensure(); });
    a.join();
    b.join();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // The later caller finds a complete file and logs nothing. Two lines would mean that both saw
    // no .env and that the second set of keys replaced the first.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kCreatedLine)), 1)
        << ::testing::PrintToString(lines);
  }
}

// `appended` lists the missing keys in the order in which completion logs and writes them, so it
// fixes the order of the log lines as well.
struct CompletionCase {
  const char* name;
  std::string_view existing;
  std::vector<std::string_view> appended;
  std::string_view expected;  // generated values as <KEY>
};

// What counts as missing, and how the new lines join the old text. Without a final line feed one
// is added first, or the key would run on from "ADMIN_SYNC_KEY=e"; an empty file gets no leading
// blank line. In the last case the old lines keep their CRLF ends while the appended ones end in a
// plain line feed.
const CompletionCase kCompletionCases[] = {
    {"key only in a comment",
     "AES_MASTER_KEY=a\nBLIND_INDEX_SALT=b\nPSEUDONYM_PEPPER=c\n# JWT_SECRET=d\n"
     "ADMIN_SYNC_KEY=e\nSYNC_SHARED_KEY=f\n",
     {"JWT_SECRET"},
     "AES_MASTER_KEY=a\nBLIND_INDEX_SALT=b\nPSEUDONYM_PEPPER=c\n# JWT_SECRET=d\n"
     "ADMIN_SYNC_KEY=e\nSYNC_SHARED_KEY=f\nJWT_SECRET=<JWT_SECRET>\n"},
    {"no final line feed",
     "AES_MASTER_KEY=a\nBLIND_INDEX_SALT=b\nPSEUDONYM_PEPPER=c\nJWT_SECRET=d\nADMIN_SYNC_KEY=e",
     {"SYNC_SHARED_KEY"},
     "AES_MASTER_KEY=a\nBLIND_INDEX_SALT=b\nPSEUDONYM_PEPPER=c\nJWT_SECRET=d\nADMIN_SYNC_KEY=e\n"
     "SYNC_SHARED_KEY=<SYNC_SHARED_KEY>\n"},
    {"empty file",
     "",
     {"AES_MASTER_KEY", "BLIND_INDEX_SALT", "PSEUDONYM_PEPPER", "JWT_SECRET", "ADMIN_SYNC_KEY",
      "SYNC_SHARED_KEY"},
     "AES_MASTER_KEY=<AES_MASTER_KEY>\nBLIND_INDEX_SALT=<BLIND_INDEX_SALT>\n"
     "PSEUDONYM_PEPPER=<PSEUDONYM_PEPPER>\nJWT_SECRET=<JWT_SECRET>\n"
     "ADMIN_SYNC_KEY=<ADMIN_SYNC_KEY>\nSYNC_SHARED_KEY=<SYNC_SHARED_KEY>\n"},
    {"longer keys and indented keys do not count",
     "DB_HOST=h\r\nAES_MASTER_KEY_OLD=a\r\n BLIND_INDEX_SALT=b\r\nPSEUDONYM_PEPPER=c\r\n"
     "JWT_SECRET=d\r\nADMIN_SYNC_KEY=e\r\nSYNC_SHARED_KEY=f\r\n",
     {"AES_MASTER_KEY", "BLIND_INDEX_SALT"},
     "DB_HOST=h\r\nAES_MASTER_KEY_OLD=a\r\n BLIND_INDEX_SALT=b\r\nPSEUDONYM_PEPPER=c\r\n"
     "JWT_SECRET=d\r\nADMIN_SYNC_KEY=e\r\nSYNC_SHARED_KEY=f\r\n"
     "AES_MASTER_KEY=<AES_MASTER_KEY>\nBLIND_INDEX_SALT=<BLIND_INDEX_SALT>\n"},
};

// No template is written here: completion works from the existing .env alone.
TEST(LocalEnv, CompletesAnIncompleteFileWithoutTouchingItsLines) {
  for (const auto& c : kCompletionCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir.file(".env"), c.existing);
    EnvUnderTest app;
    Status status = inDir(app, dir).env.ensure();
    ASSERT_TRUE(status) << status.error().text();
    std::vector<std::string> expectedLog;
    for (auto key : c.appended) expectedLog.push_back(addedLine(key));
    // The closing line comes once, after the file was written, however many keys were added.
    expectedLog.emplace_back(kUpdatedLine);
    EXPECT_EQ(messages(app), expectedLog);
    // Only appended lines hold generated values, so redaction never touches an old value.
    const std::string text = readText(dir.file(".env"));
    // Must stop the case on failure, because substr below throws when the new text is shorter than
    // the old.
    ASSERT_TRUE(text.starts_with(c.existing)) << "existing lines changed";
    const std::string redacted =
        std::string(c.existing) + redactSecrets(text.substr(c.existing.size()));
    EXPECT_TRUE(redacted == c.expected) << "completed .env differs beyond its new secrets";
  }
}

// 0600 is also the mode of a new .env, so it alone would not show that the mode is carried over;
// 0644 and 0640 do, since the file is replaced by another one.
TEST(LocalEnv, CompletingAFileKeepsItsMode) {
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0644), fs::perms(0640)}) {
    // The trace shows the mode in decimal: 0640 appears as 416.
    SCOPED_TRACE(static_cast<unsigned>(mode));
    TempDir dir;
    writeText(dir.file(".env"), "AES_MASTER_KEY=a\n");
    fs::permissions(dir.file(".env"), mode);
    EnvUnderTest app;
    ASSERT_TRUE(inDir(app, dir).env.ensure());
    // Shows that the file really was rewritten; an untouched file would keep its mode without
    // proving anything.
    ASSERT_TRUE(envHasKey(readText(dir.file(".env")), "JWT_SECRET"));
    EXPECT_EQ(fs::status(dir.file(".env")).permissions(), mode);
  }
}

// Follows the password through renewal and back. Renewal happens only when .env holds the same
// non-empty value as the template; in the other cases the file must stay byte for byte the same.
TEST(LocalEnv, OnlyTheTemplatesDatabasePasswordIsRenewedAndItCanGoBack) {
  constexpr std::string_view kTemplate = "DB_USER=narveli\nDB_PASSWORD=narveli_local\n";
  struct Case {
    const char* name;
    std::string_view env;
    bool renewed;
  };
  // The first case has blanks around "=", so the value must be compared as parsed, not as a line
  // of text. The last has no value, which is not the template's and is therefore left alone.
  const Case cases[] = {
      {"the template's value", "DB_USER=narveli\nDB_PASSWORD = narveli_local\nX=1\n", true},
      {"a value of its own", "DB_PASSWORD=chosen-by-the-school\n", false},
      {"no value at all", "DB_PASSWORD=\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir.file(".env.example"), kTemplate);
    writeText(dir.file(".env"), c.env);
    fs::permissions(dir.file(".env"), fs::perms(0640));
    EnvUnderTest app;
    auto renewal = inDir(app, dir).env.renewDatabasePassword();
    ASSERT_TRUE(renewal) << renewal.error().text();
    EXPECT_TRUE(app.lines.empty());
    // Two layers: the Result says whether the call failed, the optional inside it whether the
    // password was changed. Leaving a password alone is a success without a value.
    ASSERT_EQ(renewal->has_value(), c.renewed);
    if (!c.renewed) {
      EXPECT_EQ(readText(dir.file(".env")), c.env);
      continue;
    }
    // The first star opens the Result, the second the optional; both were checked above.
    const auto& renewed = **renewal;
    EXPECT_EQ(renewed.previous, "narveli_local");
    EXPECT_EQ(renewed.current.size(), 32u);
    EXPECT_TRUE(isAllOf(renewed.current, kAlnum)) << "DB_PASSWORD has the wrong form";
    const std::string text = readText(dir.file(".env"));
    EXPECT_TRUE(text == "DB_USER=narveli\nDB_PASSWORD=" + renewed.current + "\nX=1\n")
        << "only the password line may change";
    EXPECT_EQ(fs::status(dir.file(".env")).permissions(), fs::perms(0640));

    // Restoring works only while .env still holds renewed.current, as it does here; otherwise the
    // call leaves the file alone and reports success.
    ASSERT_TRUE(app.env.restoreDatabasePassword(renewed));
    // The value goes back, not the line's spelling: "DB_PASSWORD = narveli_local" returns without
    // its blanks, which the renewal had already dropped.
    EXPECT_EQ(readText(dir.file(".env")), "DB_USER=narveli\nDB_PASSWORD=narveli_local\nX=1\n");
    EXPECT_EQ(fs::status(dir.file(".env")).permissions(), fs::perms(0640));
  }
}

TEST(LocalEnv, CompleteFileIsNeitherWrittenNorLogged) {
  // The second text also ends without a line feed, which must not be added while no key is
  // missing.
  const std::string_view kCases[] = {
      kCompleteFile,
      // An empty value, a placeholder and blanks before "=" all count as present.
      "AES_MASTER_KEY = change_me\nBLIND_INDEX_SALT\t=\nPSEUDONYM_PEPPER=\nJWT_SECRET=\n"
      "ADMIN_SYNC_KEY=change_me\nSYNC_SHARED_KEY=",
  };
  for (auto existing : kCases) {
    SCOPED_TRACE(existing);
    TempDir dir;
    const std::string env = dir.file(".env");
    writeText(env, existing);
    // A day in the past, so that a rewrite shows in the time even when the test runs within one
    // tick of the file system's clock.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(env, past);
    // The word `struct` is needed, as stat also names the function called below.
    struct stat before {};
    ASSERT_EQ(::stat(env.c_str(), &before), 0);

    EnvUnderTest app;
    ASSERT_TRUE(inDir(app, dir).env.ensure());

    struct stat after {};
    ASSERT_EQ(::stat(env.c_str(), &after), 0);
    // An atomic replacement puts a new file in place of the old, with another inode. The same
    // number shows that no replacement happened, even one with equal contents.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::last_write_time(env), past);
    EXPECT_EQ(readText(env), existing);
    EXPECT_TRUE(app.lines.empty());
  }
}

// With neither .env nor template, creation logs its start, fails on the read and writes nothing.
// The cause is kept as an error of its own under the wrapping text, so callers can reach both.
TEST(LocalEnv, MissingTemplateAbandonsWithTheReadError) {
  TempDir dir;
  EnvUnderTest app;
  Status status = inDir(app, dir).env.ensure();
  ASSERT_FALSE(status);
  const std::string readError = "open " + dir.file(".env.example") + ": no such file or directory";
  EXPECT_EQ(status.error().text(), "read .env.example failed: " + readError);
  ASSERT_NE(status.error().cause(), nullptr);
  EXPECT_EQ(status.error().cause()->text(), readError);
  EXPECT_EQ(messages(app), (std::vector<std::string>{
                               std::string(kStartLine),
                               "❌ [DASHBOARD] 설정 템플릿(.env.example) 읽기 실패: " + readError}));
  EXPECT_FALSE(fs::exists(dir.file(".env")));
}

TEST(LocalEnv, UnreadableExistingFileIsAReadError) {
  TempDir dir;
  // A directory named .env has a readable status, so it counts as an existing file and goes to
  // completion, where reading it fails. Unlike a file with its permissions removed, this fails for
  // root too.
  fs::create_directory(dir.file(".env"));
  EnvUnderTest app;
  Status status = inDir(app, dir).env.ensure();
  ASSERT_FALSE(status);
  const std::string readError = "read " + dir.file(".env") + ": is a directory";
  EXPECT_EQ(status.error().text(), "read existing .env failed: " + readError);
  EXPECT_EQ(messages(app),
            std::vector<std::string>{"❌ [DASHBOARD] 기존 설정 파일(.env) 읽기 실패: " + readError});
}

TEST(LocalEnv, NoGeneratedSecretReachesTheLog) {
  TempDir dir;
  std::string tmpl(kSixKeyTemplate);
  // One key is cut from the template so that the test covers the log of both paths, creation and
  // completion.
  tmpl.erase(tmpl.find("SYNC_SHARED_KEY=change_me\n"),
             std::string_view("SYNC_SHARED_KEY=change_me\n").size());
  writeText(dir.file(".env.example"), tmpl);
  EnvUnderTest app;
  inDir(app, dir);
  ASSERT_TRUE(app.env.ensure());  // creates five
  ASSERT_TRUE(app.env.ensure());  // appends the sixth
  const std::string text = readText(dir.file(".env"));
  const auto logs = app.lines;
  ASSERT_FALSE(logs.empty());
  for (const SecretForm& form : kForms) {
    const auto value = valueOf(text, form.key);
    // The form is checked before the prefix is cut off: a value shorter than its prefix would make
    // substr throw.
    ASSERT_TRUE(value && hasForm(form, *value)) << form.key;
    // The random part alone: a prefix is public.
    const std::string_view secret = std::string_view(*value).substr(form.prefix.size());
    for (const auto& line : logs) {
      EXPECT_TRUE(line.find(secret) == std::string::npos) << form.key << " appears in the log";
    }
  }
}

// Caps the size of any file this process writes. It binds root as well, so it stands in for a
// full disk: writes past the cap fail with EFBIG (the signal that would kill us is ignored).
class FileSizeCap {
 public:
  // The signal is ignored before the limit is lowered, as a write past the limit would otherwise
  // end the process. Both settings hold for the whole process, so an instance should live only
  // around the call under test.
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved_;
    // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise the
    // soft one again without privileges.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  // Undone in reverse order: the limit is lifted while the signal is still ignored, so no capped
  // write can meet the default action.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedSignal_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit saved_{};
  sighandler_t savedSignal_;
};

// An `existing` text sends the start down the completion path, nullopt down the creation path; the
// two word their errors and log lines differently.
struct FailedWriteCase {
  const char* name;
  std::optional<std::string_view> existing;  // .env before the start, if any
  std::string_view errorPrefix;
  std::string_view logPrefix;
};

const FailedWriteCase kFailedWriteCases[] = {
    {"completion", "DB_HOST=localhost\nAES_MASTER_KEY=keep-this-key\n",
     "write updated .env failed: write ",
     "❌ [DASHBOARD] 기존 설정 파일(.env) 업데이트 실패: write "},
    {"creation", std::nullopt, "write new .env failed: write ",
     "❌ [DASHBOARD] 설정 파일(.env) 작성 실패: write "},
};

TEST(LocalEnv, FailedWriteLeavesTheOldFileByteForByte) {
  for (const auto& c : kFailedWriteCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir.file(".env.example"), kSixKeyTemplate);
    if (c.existing) writeText(dir.file(".env"), *c.existing);
    // The listing taken before the start already holds the fixture files, so equality later means
    // that nothing was added or removed.
    const auto before = entries(dir.path());

    EnvUnderTest app;
    Status status = ok();
    {
      // Sixteen bytes are fewer than either new text needs. The fixtures are written before the
      // cap, and the block ends it before the checks run.
      FileSizeCap cap(16);  // the new text gets partly written, then the disk is "full"
      status = inDir(app, dir).env.ensure();
    }
    ASSERT_FALSE(status);
    const std::string& text = status.error().text();
    EXPECT_TRUE(text.starts_with(c.errorPrefix)) << text;
    EXPECT_TRUE(text.ends_with(": file too large")) << text;
    EXPECT_TRUE(messages(app).back().starts_with(c.logPrefix)) << messages(app).back();
    EXPECT_EQ(entries(dir.path()), before);  // no temporary file left behind
    if (c.existing) {
      EXPECT_EQ(readText(dir.file(".env")), *c.existing);
    }
  }
}

// All values are drawn before the file is written, so a failing source must leave the directory
// unchanged on both paths.
TEST(LocalEnv, RandomSourceFailureWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string_view> existing;
    std::string_view errorPrefix;
    std::vector<std::string> log;
  };
  // Creation logs its start before it draws, hence the one line; completion logs only after
  // drawing, hence none. The first three keys are present in the second case, so JWT_SECRET is the
  // first one drawn and the one the error names.
  const Case cases[] = {
      {"creation",
       std::nullopt,
       "generate AES_MASTER_KEY failed: RAND_bytes failed: ",
       {std::string(kStartLine)}},
      {"completion",
       "AES_MASTER_KEY=a\nBLIND_INDEX_SALT=b\nPSEUDONYM_PEPPER=c\n",
       "generate JWT_SECRET failed: RAND_bytes failed: ",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir.file(".env.example"), kSixKeyTemplate);
    if (c.existing) writeText(dir.file(".env"), *c.existing);
    const auto before = entries(dir.path());

    EnvUnderTest app;
    Status status = ok();
    {
      // The outage lasts for this block alone, so the checks below run with the random source
      // restored.
      testutil::ScriptedRandom outage(testutil::ScriptedRandom::Mode::Fail);
      status = inDir(app, dir).env.ensure();
    }
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().text().starts_with(c.errorPrefix)) << status.error().text();
    // root() reaches the innermost error below the wrapping ones, so the source's own detail must
    // survive the wrapping.
    EXPECT_NE(status.error().root().text().find(testutil::ScriptedRandom::kFailureDetail),
              std::string::npos);
    EXPECT_EQ(messages(app), c.log);
    EXPECT_EQ(entries(dir.path()), before);
    if (c.existing) {
      EXPECT_EQ(readText(dir.file(".env")), *c.existing);
    }
  }
}

// --- writeFileAtomically, the only way .env reaches the disk ---

TEST(FileWrite, WritesExactModeRegardlessOfUmask) {
  struct Case {
    const char* name;
    std::optional<std::string_view> existing;
    unsigned mode;
  };
  const Case cases[] = {{"new file", std::nullopt, 0644}, {"replaced file", "old text\n", 0640}};
  // This umask takes the group's and others' bits from a file as it is created: 0644 would become
  // 0600. Finding exactly 0644 and 0640 below therefore shows that the mode does not depend on it.
  const mode_t savedUmask = ::umask(0077);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir.file("settings");
    if (c.existing) writeText(target, *c.existing);
    Status status = writeFileAtomically(target, "new\ntext", c.mode);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(readText(target), "new\ntext");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(c.mode));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"settings"});
  }
  ::umask(savedUmask);
}

TEST(FileWrite, MissingDirectoryFailsWithoutCreatingAnything) {
  TempDir dir;
  Status status = writeFileAtomically(dir.file("missing/.env"), "x", 0644);
  ASSERT_FALSE(status);
  // The error names a temporary file beside the target. It has to be in the same directory, as a
  // rename is atomic only within one file system.
  EXPECT_TRUE(status.error().text().starts_with("open " + dir.file("missing/.env.tmp-")))
      << status.error().text();
  EXPECT_TRUE(status.error().text().ends_with(": no such file or directory"))
      << status.error().text();
  EXPECT_TRUE(entries(dir.path()).empty());
}

// A target that is a non-empty directory makes the final rename fail, as root too: the
// temporary file, already written and synced, must be removed and the target left alone.
TEST(FileWrite, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string target = dir.file(".env");
  fs::create_directory(target);
  // The file inside matters: rename cannot replace a directory that has entries, and its text
  // shows afterwards that the target was not touched.
  writeText(target + "/inside", "kept");
  Status status = writeFileAtomically(target, "new text", 0644);
  ASSERT_FALSE(status);
  // The prefix shows that the failure came at the last step, when the temporary file already
  // existed and had to be cleaned up.
  EXPECT_TRUE(status.error().text().starts_with("rename ")) << status.error().text();
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{".env"});
  EXPECT_EQ(readText(target + "/inside"), "kept");
}

}  // namespace
}  // namespace tollivan
