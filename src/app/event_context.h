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
  };
  explicit EventContext(Hooks hooks) : hooks_(std::move(hooks)) {}

  void showWindow() override { hooks_.showWindow(); }
  void quit() override { hooks_.quit(); }
  void emit(const std::string& event, const std::vector<std::string>& args) override {
    hooks_.deliver(encodeJson(Json{{"event", event}, {"data", args}}));
  }

 private:
  Hooks hooks_;
};

}  // namespace tollivan
