#include "provision/powershell_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "powershell_text.h"

namespace tollivan::provision {
namespace {

namespace ps = testing_support::powershell;

struct Case {
  const char* name;
  std::string text;
  std::string quoted;
};

// Paths and names that break a naive quoting, and the one form each must take.
const std::vector<Case> kHostile = {
    {"plain path", R"(C:\Users\kim\AppData\Local\Programs\Tollivan)",
     R"('C:\Users\kim\AppData\Local\Programs\Tollivan')"},
    {"empty", "", "''"},
    {"spaces", R"(C:\Program Files\Tollivan\setup narveli.ps1)",
     R"('C:\Program Files\Tollivan\setup narveli.ps1')"},
    {"apostrophe", R"(C:\Users\O'Brien\x)", R"('C:\Users\O''Brien\x')"},
    {"apostrophes only", "''", "''''''"},
    {"left single quote", "C:\\a\u2018b", "'C:\\a\u2018\u2018b'"},
    {"right single quote", "C:\\a\u2019b", "'C:\\a\u2019\u2019b'"},
    {"low single quote", "C:\\a\u201Ab", "'C:\\a\u201A\u201Ab'"},
    {"reversed single quote", "C:\\a\u201Bb", "'C:\\a\u201B\u201Bb'"},
    {"every quote at the ends", "'\u2018\u2019\u201A\u201B",
     "'''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B'"},
    {"closing then code", R"(x'; Remove-Item C:\ -Recurse; ')",
     R"('x''; Remove-Item C:\ -Recurse; ''')"},
    {"typographic closing then code", "x\u2019; calc; \u2018",
     "'x\u2019\u2019; calc; \u2018\u2018'"},
    {"subexpression", R"(C:\$(calc)\x)", R"('C:\$(calc)\x')"},
    {"variable", R"(C:\$env:USERPROFILE\x)", R"('C:\$env:USERPROFILE\x')"},
    {"backticks", "C:\\a`b`'c``", "'C:\\a`b`''c``'"},
    {"trailing backtick", "C:\\dir`", "'C:\\dir`'"},
    {"semicolons and pipes", R"(C:\a;b|c&d)", R"('C:\a;b|c&d')"},
    {"double quotes", "say \"hi\" \u201Cthere\u201D", "'say \"hi\" \u201Cthere\u201D'"},
    {"line breaks", "C:\\a\nb\r\nc", "'C:\\a\nb\r\nc'"},
    {"trailing backslash", R"(C:\dir\)", R"('C:\dir\')"},
    {"UNC", R"(\\server\share\x)", R"('\\server\share\x')"},
    {"Korean", R"(C:\Users\김교사\바탕 화면\설치.ps1)", R"('C:\Users\김교사\바탕 화면\설치.ps1')"},
    {"comment and here-string marks", "#x @' '@ <#", "'#x @'' ''@ <#'"},
    {"wildcards", R"(C:\a[1]\*?)", R"('C:\a[1]\*?')"},
    {"emoji", "C:\\\U0001F680", "'C:\\\U0001F680'"},
};

TEST(PowershellQuote, HostilePathsTakeTheirQuotedForm) {
  for (const Case& c : kHostile) {
    const auto quoted = powershellQuote(c.text);
    ASSERT_TRUE(quoted) << c.name << ": " << quoted.error().text();
    EXPECT_EQ(*quoted, c.quoted) << c.name;
  }
}

// PowerShell's tokenizer reads each back as one literal that ends where the quoted form ends,
// whatever follows it, and whose value is the text.
TEST(PowershellQuote, EachReadsBackAsExactlyTheText) {
  for (const Case& c : kHostile) {
    const auto quoted = powershellQuote(c.text);
    ASSERT_TRUE(quoted) << c.name;
    // (A quote right after it would be read as an escaped one: PowerShell has that rule too.)
    for (const std::string after : {"", " ", ";'x'", " \u2019; calc"}) {
      const auto literal = ps::readSingleQuoted(*quoted + after);
      ASSERT_TRUE(literal) << c.name;
      EXPECT_EQ(literal->value, c.text) << c.name;
      EXPECT_EQ(literal->length, quoted->size()) << c.name << " followed by \"" << after << '"';
    }
    // In a line of code, the rest stays code.
    std::string problem;
    const auto pieces = ps::tokenize("$p = " + *quoted + "; Start-Process $p\n", problem);
    ASSERT_TRUE(pieces) << c.name << ": " << problem;
    ASSERT_EQ(pieces->size(), 3u) << c.name;
    EXPECT_EQ((*pieces)[1].kind, ps::Kind::SingleQuoted);
    EXPECT_EQ((*pieces)[1].value, c.text) << c.name;
    EXPECT_EQ((*pieces)[2].text, "; Start-Process $p\n") << c.name;
  }
}

TEST(PowershellQuote, RefusesNulAndWhatIsNotUtf8) {
  EXPECT_FALSE(powershellQuote(std::string("C:\\a\0b", 6)));
  EXPECT_FALSE(powershellQuote(std::string(1, '\0')));
  for (const std::string bad : {"\xC0\xA7",          // an overlong apostrophe
                                "\xE0\x80\xA7",      // another
                                "\xE2\x80",          // a quote cut short
                                "\xED\xA0\x80",      // a surrogate
                                "\xF4\x90\x80\x80",  // past U+10FFFF
                                "\x80", "\xFF"}) {
    const auto quoted = powershellQuote("C:\\" + bad);
    EXPECT_FALSE(quoted) << "bytes of length " << bad.size();
  }
}

}  // namespace
}  // namespace tollivan::provision
