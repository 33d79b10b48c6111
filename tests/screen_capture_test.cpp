// The real program takes the picture of a virtual X screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/base64.h"
#include "support/screen_capture.h"
#include "test_support.h"
#include "virtual_display.h"

namespace tollivan {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::VirtualDisplay;

constexpr std::string_view kPrefix = "data:image/png;base64,";

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool isEmptyDir(const std::filesystem::path& dir) {
  return std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator();
}

TEST(ScreenCapture, ThePrimaryScreenComesBackAsAPngDataUrlAndNoFileStays) {
  VirtualDisplay display("800x600x24");
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  ScopedEnv x("DISPLAY", display.name());
  ScopedEnv wayland("WAYLAND_DISPLAY", "");
  TempDir tmp;

  auto url = support::captureScreenshot(TOLLIVAN_PROGRAM, tmp.path().string());
  ASSERT_TRUE(url) << url.error().text();
  ASSERT_TRUE(url->starts_with(kPrefix));
  EXPECT_EQ(url->find_first_of("\r\n"), std::string::npos);
  auto png = decodeBase64(std::string_view(*url).substr(kPrefix.size()));
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian(*png, 16), 800u);
  EXPECT_EQ(bigEndian(*png, 20), 600u);
  EXPECT_TRUE(isEmptyDir(tmp.path()));
}

TEST(ScreenCapture, WithoutADisplayItFailsSayingWhyAndLeavesNoFile) {
  ScopedEnv x("DISPLAY", "");
  ScopedEnv wayland("WAYLAND_DISPLAY", "");
  TempDir tmp;
  auto url = support::captureScreenshot(TOLLIVAN_PROGRAM, tmp.path().string());
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().text().starts_with(
      "screen capture error: exit status 1, stderr: cannot open the X display"))
      << url.error().text();
  EXPECT_TRUE(isEmptyDir(tmp.path()));

  auto missing =
      support::captureScreenshot((tmp.path() / "no-such-program").string(), tmp.path().string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("screen capture error: "))
      << missing.error().text();
}

}  // namespace
}  // namespace tollivan
