/*
 * Runs checkInstallerImage over one well-formed image and a set of damaged copies of it. Each case
 * edits a fresh image in memory, writes it to a shared temporary file and checks it through a
 * descriptor, so no edit carries over to the next case.
 */
#include "update/installer_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pe_image.h"
#include "platform/file_io.h"

namespace tollivan::update {
namespace {

namespace fs = std::filesystem;

using ::testing_support::putLittleEndian;

TEST(InstallerImage, OnlyAWholeSignedWindowsProgramPasses) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool passes;
  };
  // The edits rely on the built image having its PE header at 0x80: the machine field is at 0x80 +
  // 4 = 0x84 and the optional header at 0x80 + 24. With four directories the last index is 3, so
  // the certificate table's index 4 does not exist.
  const std::vector<Case> cases = {
      {"as built", [](std::string&) {}, true},
      {"a byte appended", [](std::string& b) { b += 'x'; }, false},
      {"cut short", [](std::string& b) { b.pop_back(); }, false},
      {"no MZ", [](std::string& b) { b[0] = 'Z'; }, false},
      {"no PE signature", [](std::string& b) { b[0x81] = 'X'; }, false},
      {"32-bit machine", [](std::string& b) { putLittleEndian(b, 0x84, 0x14c, 2); }, false},
      {"PE32 optional header", [](std::string& b) { putLittleEndian(b, 0x80 + 24, 0x10b, 2); },
       false},
      {"no certificate table",
       [](std::string& b) {
         // Directory entries take 8 bytes, so index 4 starts 4 * 8 = 32 past the first; its offset
         // is cleared here and its size, 4 bytes on, next.
         putLittleEndian(b, 0x80 + 24 + 112 + 32, 0, 4);
         putLittleEndian(b, 0x80 + 24 + 112 + 36, 0, 4);
       },
       false},
      {"four directories", [](std::string& b) { putLittleEndian(b, 0x80 + 24 + 108, 4, 4); },
       false},
      {"PE header past the end", [](std::string& b) { putLittleEndian(b, 0x3c, 0x7fffffff, 4); },
       false},
      {"a text file", [](std::string& b) { b = "tollivan 1.0.15\n"; }, false},
      {"empty", [](std::string& b) { b.clear(); }, false},
  };
  const fs::path file = fs::temp_directory_path() / "tollivan-installer-image-test.exe";
  for (const Case& c : cases) {
    std::string bytes = ::testing_support::signedPeImage();
    c.change(bytes);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    auto fd = platform::openForReading(file.string());
    ASSERT_TRUE(fd) << c.name;
    const Status checked = checkInstallerImage(*fd);
    platform::closeFile(*fd);
    EXPECT_EQ(checked.has_value(), c.passes)
        << c.name << ": " << (checked ? std::string("passed") : checked.error().text());
  }
  fs::remove(file);
}

}  // namespace
}  // namespace tollivan::update
