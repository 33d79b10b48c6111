#pragma once

#include <string>
#include <vector>

namespace tollivan {

// What App may ask of the desktop shell once it runs: the window, quitting and
// events to the page. The window mode, the loopback mode and tests each provide one.
class ShellContext {
 public:
  virtual ~ShellContext() = default;
  virtual void showWindow() = 0;
  virtual void quit() = 0;
  // Sends an event to the page with its text arguments ("server-log" has one,
  // "server-stopped" none). May be called from any thread.
  virtual void emit(const std::string& event, const std::vector<std::string>& args) = 0;
};

}  // namespace tollivan
