/*
 * Captures the real screen to a temporary file and checks the PNG header against the system's
 * monitor size, then checks that an unwritable path is reported.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/screen_capture.h"

namespace tollivan::platform {
namespace {

namespace fs = std::filesystem;

// The bytes 00 00 07 80 give 7 * 256 + 128 = 1920. Without the unsigned cast, 0x80 could be
// sign-extended and spoil the higher bits.
unsigned bigEndian(const std::string& bytes, std::size_t at) {
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The picture is a PNG of the primary monitor's size (Wine's desktop on its display).
TEST(ScreenCapture, WritesThePrimaryMonitorAsPng) {
  const fs::path file = fs::temp_directory_path() /
                        ("tollivan-capture-" + std::to_string(GetCurrentProcessId()) + ".png");
  ASSERT_EQ(captureScreenToFile(file.string()), 0);
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // Windows normally refuses to delete a file that is still open this way.
  in.close();
  fs::remove(file);
  const std::string png = content.str();
  // The signature takes 8 bytes and the IHDR chunk 25, with width at offset 16 and height at 20.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian(png, 16), static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(bigEndian(png, 20), static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN)));
}

TEST(ScreenCapture, AFileThatCannotBeWrittenIsAFailure) {
  // The parent directory doesn't exist, so the file can't be created.
  EXPECT_NE(captureScreenToFile((fs::temp_directory_path() / "no-such-dir" / "a.png").string()), 0);
}

}  // namespace
}  // namespace tollivan::platform
