/*
 * Checks the parts of the toolchain choice that need no installed Go: reading and ordering
 * versions, reading go.mod text, the minimum Go it implies and the dashboard's message. The cases
 * are literal strings, and a value that is absent is compared as the word "none", so one table can
 * hold both outcomes.
 */
#include "server/toolchain.h"

#include <gtest/gtest.h>

#include <vector>

namespace tollivan {
namespace {

std::string text(const std::optional<GoVersion>& version) {
  return version ? version->text : "none";
}

TEST(GoVersion, OrdersReleasesTheWayTheGoCommandDoes) {
  // Each is older than the next.
  const std::vector<const char*> ascending{
      "1.9",     "1.19",   "1.19.8",  "1.20",   "1.21",   "1.21beta1", "1.21rc1",
      "1.21rc2", "1.21.0", "1.21.10", "go1.22", "1.22.3", "1.23",      "2.0",
  };
  // Neighbours are compared in both directions, so a new entry must go exactly at its place. The
  // list begins with 1.9 before 1.19, which a comparison of the texts would turn round.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto older = parseGoVersion(ascending[i]);
    const auto newer = parseGoVersion(ascending[i + 1]);
    // Stops the test here, since the next lines dereference both values.
    ASSERT_TRUE(older && newer) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*older, *newer) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*newer, *older) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(*parseGoVersion("go1.22"), *parseGoVersion("1.22"));
  EXPECT_EQ(parseGoVersion("go1.23.5")->text, "1.23.5");

  // The last entry's minor number, 9999999999, is too large for a 32-bit int and must be refused,
  // not wrapped.
  for (const char* bad : {"", "1", "1.", ".22", "1.22.", "1.22x", "1.22rc", "v1.22", "1.22 ",
                          "1.22-pre", "1.2.3.4", "go", "1.9999999999"}) {
    EXPECT_FALSE(parseGoVersion(bad)) << '"' << bad << '"';
  }
}

TEST(GoMod, ReadsTheGoAndToolchainLinesAndTheMinimumTheyMake) {
  struct Case {
    const char* content;
    const char* go;
    const char* toolchain;
    const char* minimum;
  };
  const std::vector<Case> cases{
      {"module narveli/backend\n\ngo 1.22\n", "1.22", "none", "1.22"},
      {"module m\ngo 1.22.3\ntoolchain go1.23.1\n", "1.22.3", "go1.23.1", "1.22.3"},
      {"// go 1.30\nmodule m // the school's\n\n  go   1.21  // at least\r\n", "1.21", "none",
       "1.21"},
      // What Go before 1.21 cannot read raises the minimum to 1.21.
      {"module m\ngo 1.19\ntoolchain go1.21.0\n", "1.19", "go1.21.0", "1.21"},
      {"module m\ngo 1.20.1\n", "1.20.1", "none", "1.21"},
      {"module m\ngo 1.21rc1\n", "1.21rc1", "none", "1.21rc1"},
      // Lines inside blocks are module paths, not directives.
      {"module m\nrequire (\n\tgo 1.99\n)\ngo 1.22\n", "1.22", "none", "1.22"},
      // No go line, or one that no Go could read: nothing to require.
      {"module m\n", "none", "none", "none"},
      {"module m\ngo banana\n", "none", "none", "none"},
      {"", "none", "none", "none"},
  };
  for (const Case& c : cases) {
    const GoModLines lines = parseGoMod(c.content);
    EXPECT_EQ(text(lines.go), c.go) << c.content;
    EXPECT_EQ(lines.toolchain.value_or("none"), c.toolchain) << c.content;
    // The raise to 1.21 never lowers a version: 1.20.1 becomes 1.21, but 1.21rc1 already orders
    // after 1.21 and stays.
    EXPECT_EQ(text(minimumGo(lines)), c.minimum) << c.content;
  }
}

TEST(GoChoice, TheMessageNamesBothVersionsOrNone) {
  GoChoice choice{.go = std::nullopt,
                  .required = parseGoVersion("1.22"),
                  .newestInstalled = parseGoVersion("1.19.8")};
  EXPECT_TRUE(choice.unmet());
  EXPECT_EQ(
      goTooOldMessage(choice),
      "⚠️ [DASHBOARD] 백엔드가 Go 1.22 이상을 요구합니다 (설치된 Go: 1.19.8). "
      "인프라 "
      "설치를 실행해주세요.");
  // Only the installed version is cleared; the requirement stays, so the message changes in its
  // brackets alone.
  choice.newestInstalled.reset();
  EXPECT_EQ(
      goTooOldMessage(choice),
      "⚠️ [DASHBOARD] 백엔드가 Go 1.22 이상을 요구합니다 (설치된 Go: 없음). "
      "인프라 "
      "설치를 실행해주세요.");
}

}  // namespace
}  // namespace tollivan
