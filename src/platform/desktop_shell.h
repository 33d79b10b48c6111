#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace tollivan::platform {

// What the running desktop shell offers the program. Every call may come from any thread.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Hands one encoded event, or a JSON array of them, to the page; events arrive in the
  // order delivered.
  virtual void deliver(const std::string& encodedEvent) = 0;
  // Shows and raises the window.
  virtual void show() = 0;
  // Ends the shell's main loop: runDesktopShell returns.
  virtual void quit() = 0;
  // Asks the user for a folder in the window's own chooser and waits for the answer;
  // nullopt when cancelled or when the shell ends first. Not from the main thread.
  virtual std::optional<std::string> chooseFolder(const std::string& title) = 0;
};

// One file of the page the window shows.
struct PageFile {
  std::string_view mimeType;
  std::string_view data;
};

// One item of the tray icon's menu.
struct TrayItem {
  std::string label;
  std::string tooltip;
  // Runs on the shell's main thread.
  std::function<void(DesktopShell&)> activate;
};

// What the shell shows and whom it asks.
struct DesktopShellSetup {
  // The page's path inside the carried files ("/index.html").
  std::string page;
  // The carried file at a path, or nullopt.
  std::function<std::optional<PageFile>(std::string_view path)> findPageFile;
  // For a shell whose window is a browser outside the program (Edge in app mode on Windows):
  // starts the page and the bridge on the loopback server. The page then calls and hears the
  // program through that server, not through answerCall and deliver. Called at most once, on
  // the main thread, before `started`; the server ends in `stopping`.
  std::function<Status()> servePageOnLoopback;
  // The page's address on that server for one browser start, with a new one-time code that
  // the page trades for the bridge's token: the address goes on the browser's command line,
  // which the user's other programs can read. Called on the main thread once the server
  // runs, each time a browser is started on the page.
  std::function<Result<std::string>()> loopbackPageAddress;
  // Answers one call of the page (its JSON text) with the answer's JSON text. Runs on a
  // worker thread; calls may overlap.
  std::function<std::string(const std::string& request)> answerCall;
  // Told once the window exists, before the main loop runs.
  std::function<void(DesktopShell&)> started;
  // Told once on the main thread when the page has finished its first load, or failed it,
  // or a few seconds have passed without either: work the first paint does not need waits
  // for this, so that it does not compete with the page for the processor.
  std::function<void()> settled = [] {};
  // Told when the main loop has ended, while the window still exists: after it returns
  // nothing may use the shell any more.
  std::function<void()> stopping = [] {};
  // The tray icon: its indicator id, its picture (a PNG) and its menu.
  std::string trayId;
  std::string trayIconPng;
  std::string trayTitle;
  std::string trayDescription;
  std::vector<TrayItem> trayItems;
  // A second start of the program shows the running one's window instead.
  std::string instanceId;
  // Where an address the page leaves for goes (a link, mailto:, window.open): only the
  // carried page loads in the window, anything else opens outside it.
  std::function<void(const std::string& url)> openOutside = [](const std::string&) {};
  // Shown in the window when the carried page itself cannot be loaded, with a button that
  // loads it again.
  std::string loadFailedText;
  std::string reloadLabel;
  // Lets a WebDriver session drive the window (test builds only).
  bool automation = false;
};

// Runs the window with its tray icon until the shell quits or the program is asked to end.
// Returns the process's exit code; a shell that cannot run writes "Error: <text>" to
// standard error.
int runDesktopShell(const DesktopShellSetup& setup, int argc, char** argv);

}  // namespace tollivan::platform
