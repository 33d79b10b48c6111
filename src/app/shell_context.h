#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // Sends one event per text, each with that text as its only argument, in order. A shell
  // whose transport can carry many events at once overrides this to send them together.
  virtual void emitEach(const std::string& event, std::span<const std::string_view> texts) {
    std::vector<std::string> args(1);
    for (const std::string_view text : texts) {
      args[0].assign(text);
      emit(event, args);
    }
  }
  // Whether chooseDirectory can ask the user (a window exists to ask in).
  virtual bool canChooseDirectory() const { return false; }
  // Asks the user for a directory; nullopt when cancelled or impossible. Waits for the answer.
  virtual std::optional<std::string> chooseDirectory(const std::string& /*title*/) {
    return std::nullopt;
  }
};

}  // namespace tollivan
