#include "platform/process.h"

namespace tollivan::platform {

// Reads until the end of the stream and then waits. A grandchild that keeps the pipe open
// keeps this waiting too, as it would for any reader of the pipe.
Status runAndCollect(ProcessSpec command, std::string& output) {
  output.clear();
  command.output = OutputMode::Merged;
  auto started = Process::start(command);
  if (!started) return started.error();
  Process& process = **started;
  char buffer[8192];
  for (;;) {
    auto count = process.out()->read(buffer, sizeof buffer);
    if (!count) {
      process.killTree();
      (void)process.wait();
      return count.error();
    }
    if (*count == 0) break;
    output.append(buffer, *count);
  }
  return process.wait();
}

}  // namespace tollivan::platform
