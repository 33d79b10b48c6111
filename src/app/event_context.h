#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell_context.h"
#include "bridge/json.h"

namespace tollivan {

// Turns App's events into the bridge's event objects {"event": name, "data": [args]} and
// hands them to a transport; the window and quit requests go to callbacks.
class EventContext : public ShellContext {
 public:
  struct Hooks {
    std::function<void(const std::string& encodedEvent)> deliver;
    std::function<void()> showWindow = [] {};
    std::function<void()> quit = [] {};
    // Empty when the shell has no folder chooser.
    std::function<std::optional<std::string>(const std::string& title)> chooseDirectory = {};
  };
  explicit EventContext(Hooks hooks) : hooks_(std::move(hooks)) {}

  void showWindow() override { hooks_.showWindow(); }
  void quit() override { hooks_.quit(); }
  bool canChooseDirectory() const override { return static_cast<bool>(hooks_.chooseDirectory); }
  std::optional<std::string> chooseDirectory(const std::string& title) override {
    if (!hooks_.chooseDirectory) return std::nullopt;
    return hooks_.chooseDirectory(title);
  }
  void emit(const std::string& event, const std::vector<std::string>& args) override {
    hooks_.deliver(encodeJson(Json{{"event", event}, {"data", args}}));
  }

 private:
  Hooks hooks_;
};

}  // namespace tollivan
