#include "support/screen_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/base64.h"
#include "common/file_write.h"
#include "platform/autostart.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/help_desk.h"

namespace tollivan::support {
namespace {

// The picture may show anything on the screen: the file is made here, readable by this user
// only, and never follows a name someone else placed in the shared temporary directory.
Status createPrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  ::close(fd);
  return ok();
}

}  // namespace

Result<std::string> captureScreenshot(const std::string& captureProgram,
                                      const std::string& tempDir) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::string path =
      (std::filesystem::path(tempDir) / fmt::format("narveli_screenshot_{}.png", nanos)).string();
  if (Status made = createPrivateFile(path); !made) {
    return fail(fmt::format("screen capture error: {}, stderr: ", made.error().text()));
  }
  // Whatever happens below, no picture stays behind.
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } remove{path};

  platform::ProcessSpec command;
  command.program = captureProgram;
  command.args = {"--capture-screen", path};
  std::string stderrText;
  if (Status ran = platform::runAndCollect(command, stderrText); !ran) {
    while (!stderrText.empty() && (stderrText.back() == '\n' || stderrText.back() == '\r')) {
      stderrText.pop_back();
    }
    return fail(
        fmt::format("screen capture error: {}, stderr: {}", ran.error().text(), stderrText));
  }
  auto bytes = readWholeFile(path);
  if (!bytes) return Error::wrap("read file error", bytes.error());
  if (bytes->empty()) return fail("read file error: the capture wrote no picture");
  return "data:image/png;base64," + encodeBase64(*bytes);
}

}  // namespace tollivan::support

namespace tollivan::support {

Result<std::string> HelpDesk::CaptureScreenshot() const {
  if (deps_.captureProgram.empty())
    return fail("screen capture error: the program's own file is unknown, stderr: ");
  return captureScreenshot(deps_.captureProgram, deps_.tempDir);
}

}  // namespace tollivan::support
