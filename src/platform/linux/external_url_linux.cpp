#include <string_view>
#include <thread>

#include "platform/external_url.h"
#include "platform/process.h"

namespace tollivan::platform {

void openExternalURL(const std::string& url) {
  // Only web and mail addresses: anything else handed to xdg-open could open a local file
  // or, starting with "-", be read as one of its options.
  const std::string_view text = url;
  if (!text.starts_with("http://") && !text.starts_with("https://") &&
      !text.starts_with("mailto:")) {
    return;
  }

  ProcessSpec command;
  command.program = "xdg-open";
  command.args = {url};
  command.output = OutputMode::Discard;
  auto started = Process::start(command);
  // A desktop without xdg-open simply opens nothing; the page has no use for the failure.
  if (!started) return;
  // The caller does not wait, yet the child must be reaped: nothing else here collects
  // orphans, and xdg-open may take its time handing the address to a browser.
  std::thread([child = std::move(*started)] { (void)child->wait(); }).detach();
}

}  // namespace tollivan::platform
