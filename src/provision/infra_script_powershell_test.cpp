// The Windows installation script's text, as the program carries it. No PowerShell runs here:
// the text is read back by a tokenizer of PowerShell's string rules (tests/powershell_text.h),
// and its form and steps are checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "powershell_text.h"
#include "provision/infra_script.h"
#include "provision/powershell_quote.h"

namespace tollivan::provision {
namespace {

namespace ps = testing_support::powershell;

std::vector<ps::Piece> pieces() {
  std::string problem;
  const std::string_view script = infraPowershellScript();
  auto read = ps::tokenize(script.substr(3), problem);
  EXPECT_TRUE(read) << problem;
  return read.value_or(std::vector<ps::Piece>{});
}

TEST(InfraPowershellScript, IsUtf8WithItsByteOrderMark) {
  const std::string_view script = infraPowershellScript();
  ASSERT_TRUE(script.starts_with("\xEF\xBB\xBF"));
  // The quoting refuses what is not UTF-8 and a NUL.
  EXPECT_TRUE(powershellQuote(script.substr(3)));
  EXPECT_EQ(script.find('\r'), std::string_view::npos);
  EXPECT_TRUE(script.ends_with("exit 0\n"));
}

// Every literal in single quotes is in the form the program's quoting gives its value: what
// the script says as a literal (its paths among them) reads back as meant.
TEST(InfraPowershellScript, EveryLiteralIsInItsQuotedForm) {
  int paths = 0;
  for (const ps::Piece& piece : pieces()) {
    if (piece.kind != ps::Kind::SingleQuoted) continue;
    const auto quoted = powershellQuote(piece.value);
    ASSERT_TRUE(quoted) << "line " << piece.line;
    EXPECT_EQ(*quoted, piece.text) << "line " << piece.line;
    paths += piece.value.find('\\') != std::string::npos;
  }
  EXPECT_GE(paths, 5);
}

TEST(InfraPowershellScript, BracketsBalanceOutsideStringsAndComments) {
  std::string open;
  for (const ps::Piece& piece : pieces()) {
    if (piece.kind != ps::Kind::Code) continue;
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
      const char c = piece.text[i];
      if (c == '`') {
        ++i;
      } else if (c == '(' || c == '{' || c == '[') {
        open += c;
      } else if (c == ')' || c == '}' || c == ']') {
        const char expected = c == ')' ? '(' : c == '}' ? '{' : '[';
        ASSERT_FALSE(open.empty()) << "a closing " << c << " at line " << piece.line;
        ASSERT_EQ(open.back(), expected) << "at line " << piece.line;
        open.pop_back();
      }
    }
  }
  EXPECT_EQ(open, "");
}

// The steps, in their order, each run through the step wrapper with its label.
TEST(InfraPowershellScript, RunsEveryStepInOrder) {
  const std::vector<ps::Piece> read = pieces();
  std::vector<std::string> labels;
  for (std::size_t i = 1; i < read.size(); ++i) {
    if (read[i].kind == ps::Kind::SingleQuoted && read[i - 1].text.ends_with("\nInvoke-Step ")) {
      labels.push_back(read[i].value);
    }
  }
  const std::vector<std::string> expected = {
      "Scoop 설치 확인",
      "Git 설치 확인",
      "Scoop 버킷 추가 (main / versions / extras)",
      "PostgreSQL 공식 윈도우 설치 프로그램 실행",
      "백그라운드 자동 구동 파워쉘 우회 실행",
      "narveli DB 사용자 및 데이터베이스 생성",
  };
  EXPECT_EQ(labels, expected);
  const std::string_view script = infraPowershellScript();
  EXPECT_NE(script.find("foreach ($package in 'go', 'aria2', 'redis', 'minio', 'nssm') {\n"
                        "    Invoke-Step ($package + ' 설치') { Install-ScoopPackage $package }"),
            std::string_view::npos);
  EXPECT_NE(script.find("\nWrite-Step '🚀 인프라 설치 스크립트 시작'\n"), std::string_view::npos);
  EXPECT_NE(script.find("\nWrite-Step ('🎉 모든 인프라 설정 완료! (총 소요 시간: ' + "),
            std::string_view::npos);
  EXPECT_NE(script.find("$PgService = 'postgresql-x64-15'"), std::string_view::npos);
  EXPECT_NE(script.find("/postgresql-15.6-1-windows-x64.exe'"), std::string_view::npos);
}

// No password is in the text, and none is ever printed: no string that is expanded names a
// password, and no line that prints reads one.
TEST(InfraPowershellScript, NoPasswordInTheTextOrItsOutput) {
  const std::regex secret(R"(\$(env:)?\w*pass\w*)", std::regex::icase);
  for (const ps::Piece& piece : pieces()) {
    if (piece.kind == ps::Kind::DoubleQuoted) {
      EXPECT_FALSE(std::regex_search(piece.text, secret)) << "line " << piece.line;
    }
    if (piece.kind == ps::Kind::Code) {
      std::size_t start = 0;
      while (start < piece.text.size()) {
        std::size_t end = piece.text.find('\n', start);
        if (end == std::string::npos) end = piece.text.size();
        const std::string line = piece.text.substr(start, end - start);
        if (line.find("Write-") != std::string::npos) {
          EXPECT_FALSE(std::regex_search(line, secret)) << "line " << piece.line << ": " << line;
        }
        start = end + 1;
      }
    }
    if (piece.kind == ps::Kind::SingleQuoted) {
      // A literal that looks like a password given on a command line.
      EXPECT_EQ(piece.value.find("--superpassword "), std::string::npos) << "line " << piece.line;
    }
  }
  // The role's password goes from the environment into psql's own variable.
  const std::string_view script = infraPowershellScript();
  EXPECT_NE(script.find("'\\getenv narveli_password NARVELI_DB_PASSWORD'"), std::string_view::npos);
  EXPECT_NE(script.find("PASSWORD :''narveli_password'';'"), std::string_view::npos);
}

// Nothing downloaded runs without the configured digest: each download is preceded by the
// check that a digest is configured, and followed by the comparison.
TEST(InfraPowershellScript, DownloadsRunOnlyWithTheirConfiguredDigest) {
  const std::string_view script = infraPowershellScript();
  for (const auto& [download, digest] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"$client.DownloadData($url)", "$env:NARVELI_SCOOP_INSTALLER_SHA256"},
           {"Invoke-WebRequest -UseBasicParsing -Uri $PgInstallerUrl",
            "$env:NARVELI_PG_INSTALLER_SHA256"}}) {
    const std::size_t at = script.find(download);
    ASSERT_NE(at, std::string_view::npos) << download;
    const std::size_t configured = script.rfind(digest, at);
    ASSERT_NE(configured, std::string_view::npos) << download;
    EXPECT_NE(script.substr(configured, at - configured).find("if (-not (Test-Sha256 $expected))"),
              std::string_view::npos)
        << download;
    EXPECT_NE(script.find("if ($actual -ne $expected)", at), std::string_view::npos) << download;
  }
}

}  // namespace
}  // namespace tollivan::provision
