#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_context.h"
#include "bridge/json.h"

namespace tollivan {

// {"data":[text],"event":event}, the same text encodeJson makes of the event object (its
// keys come out sorted), without building a JSON tree for every line of a flood.
inline void appendEventObject(std::string& out, const std::string& encodedName,
                              std::string_view text) {
  out.append("{\"data\":[").append(encodeJson(Json(text))).append("],\"event\":");
  out.append(encodedName).append("}");
}

// One event per text; a single one as its object, several as an array of the objects.
inline std::string encodeEvents(const std::string& event, std::span<const std::string_view> texts) {
  const std::string name = encodeJson(event);
  std::string out;
  if (texts.size() == 1) {
    appendEventObject(out, name, texts[0]);
    return out;
  }
  out = "[";
  for (const std::string_view text : texts) {
    if (out.size() > 1) out += ',';
    appendEventObject(out, name, text);
  }
  out += ']';
  return out;
}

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
  // A flood of log lines travels as one array of event objects, which both transports and
  // the page take apart into the single events again; a single line stays a single object.
  void emitEach(const std::string& event, std::span<const std::string_view> texts) override {
    if (texts.empty()) return;
    const std::string batch = encodeEvents(event, texts);
    std::shared_lock hold(mu_);
    if (!closed_) hooks_.deliver(batch);
  }

 private:
  Hooks hooks_;
  mutable std::shared_mutex mu_;
  bool closed_ = false;
};

}  // namespace tollivan
