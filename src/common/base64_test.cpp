/*
 * Checks Base64 by round trips, known encodings and malformed texts.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace tollivan {
namespace {

TEST(Base64, RoundTripsEveryLengthOfAGroup) {
  // Lengths 0 to 6 cover each remainder by three, hence no, two and one padding signs.
  for (std::string_view bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), std::string(bytes)) << bytes;
  }
  EXPECT_EQ(encodeBase64("foob"), "Zm9vYg==");
  EXPECT_EQ(encodeBase64(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, RefusesWhatIsNotPaddedStandardBase64) {
  // The Korean text is 12 bytes in UTF-8, so it passes the length check and must fail on the
  // alphabet.
  for (std::string_view text : {"Zm9vYg", "Zm9vYg=", "Zm9v\nYg==", "Zm=vYg==", "Zm9vYg=A",
                                "Zm9v-_8=", "====", "A===", "Zm9v Yg=", "관리자관"}) {
    EXPECT_EQ(decodeBase64(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tollivan
