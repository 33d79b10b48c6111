#pragma once

#include <functional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/shell_context.h"
#include "bridge/json.h"

namespace tollivan {

// Turns App's events into the bridge's event objects {"event": name, "data": [args]} and
// hands them to a transport; the window and quit requests go to callbacks.
//
// The hooks point into the shell's own objects (the window, the loopback server), which
// end before App does. The shell closes the context before they go: from then on every
// request is dropped, and close() waits for the ones under way.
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

  // Nothing reaches the hooks after this returns.
  void close() {
    std::unique_lock hold(mu_);
    closed_ = true;
  }

  void showWindow() override {
    std::shared_lock hold(mu_);
    if (!closed_) hooks_.showWindow();
  }
  void quit() override {
    std::shared_lock hold(mu_);
    if (!closed_) hooks_.quit();
  }
  bool canChooseDirectory() const override {
    std::shared_lock hold(mu_);
    return !closed_ && static_cast<bool>(hooks_.chooseDirectory);
  }
  // The chooser waits for the user; it is asked only while the shell lasts, and the shell
  // answers it with nothing once its main loop has ended.
  std::optional<std::string> chooseDirectory(const std::string& title) override {
    std::shared_lock hold(mu_);
    if (closed_ || !hooks_.chooseDirectory) return std::nullopt;
    return hooks_.chooseDirectory(title);
  }
  void emit(const std::string& event, const std::vector<std::string>& args) override {
    std::shared_lock hold(mu_);
    if (!closed_) hooks_.deliver(encodeJson(Json{{"event", event}, {"data", args}}));
  }

 private:
  Hooks hooks_;
  mutable std::shared_mutex mu_;
  bool closed_ = false;
};

}  // namespace tollivan
