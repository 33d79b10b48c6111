#include "support/screen_capture.h"

#include <fmt/format.h>

#include "common/base64.h"
#include "platform/file_write.h"
#include "platform/private_copy.h"
#include "platform/process.h"
#include "support/help_desk.h"

namespace tollivan::support {

Result<std::string> captureScreenshot(const std::string& captureProgram,
                                      const std::string& tempDir) {
  // The picture may show anything on the screen: it goes through a file (0600) in a new
  // directory only this user can enter, made without following any name someone else placed
  // in the shared temporary directory. Both go when `picture` does, whatever happens below.
  auto picture = platform::PrivateCopy::make(tempDir, "screenshot.png", "", 0600);
  if (!picture) {
    return fail(fmt::format("screen capture error: {}, stderr: ", picture.error().text()));
  }
  const std::string& path = picture->path();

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
