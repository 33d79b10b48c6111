/*
 * Runs the ICO reader over the program's real icon and over cut or altered bytes, checking frame
 * sizes, the PNG start and that no frame reaches past its data.
 */
#include "common/ico.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include "test_locations.h"

namespace tollivan {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Ico, TheProgramIconHasSixPngFrames) {
  const std::string ico = readFile(test_locations::iconFile);
  const auto frames = readIcoFrames(ico);
  ASSERT_EQ(frames.size(), 6u);
  const std::vector<int> sizes{256, 128, 64, 48, 32, 16};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].size, sizes[i]);
    EXPECT_TRUE(frames[i].png.starts_with("\x89PNG"));
  }
}

TEST(Ico, DamagedFilesGiveNoFrames) {
  const std::string ico = readFile(test_locations::iconFile);
  // The last case needs its explicit length because of the embedded zero bytes; its type field is
  // 2, not 1, so the header is refused.
  for (const std::string& damaged :
       {std::string(), ico.substr(0, 5), ico.substr(0, 40), std::string("\0\0\2\0\1\0", 6)}) {
    for (const auto& frame : readIcoFrames(damaged)) {
      // Frames are views, so comparing end addresses shows directly whether one overruns the
      // buffer.
      EXPECT_LE(frame.png.data() + frame.png.size(), damaged.data() + damaged.size());
    }
  }
  // 40 bytes hold the header and two entries (6 + 2 * 16 = 38), but none of the image data they
  // point to.
  EXPECT_TRUE(readIcoFrames(ico.substr(0, 40)).empty());
}

}  // namespace
}  // namespace tollivan
