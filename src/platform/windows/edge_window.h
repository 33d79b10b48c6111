#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/windows/unique_handle.h"

// The dashboard's window on Windows, for as long as the program carries no WebView2: Microsoft
// Edge in app mode (a window of its own without the browser's tabs and address bar) on the
// page's loopback address, with a profile of the program's own. The desktop shell uses it
// through show() and close() alone, so that a window of the program's own could take its
// place.
namespace tollivan::platform::windows {

// What Edge is started with after its own path: the page at `address` as an app, its
// profile in `profileDir`, the window's size, and no first-run pages or default-browser
// question.
std::vector<std::string> edgeAppArguments(const std::string& address,
                                          const std::string& profileDir);

// The whole command line, each argument quoted by the rules Edge reads them back with.
std::string edgeCommandLine(const std::string& edgePath, const std::string& address,
                            const std::string& profileDir);

// Where msedge.exe is looked for, in this order.
struct EdgePlaces {
  // Keys whose default value names msedge.exe (the App Paths registration); each is read in
  // the 64-bit and the 32-bit view of the registry.
  std::vector<std::pair<HKEY, std::wstring>> registrations;
  // Folders that may hold Microsoft\Edge\Application\msedge.exe.
  std::vector<std::string> programFolders;
};

// The places on this machine: App Paths\msedge.exe of the machine, then of the user; then
// %ProgramFiles(x86)% and %ProgramFiles%.
EdgePlaces systemEdgePlaces();

// The first existing msedge.exe in `places`; nullopt when Edge is not installed.
std::optional<std::string> findEdge(const EdgePlaces& places);

// Edge's window of the page. Edge's processes are started in a job of the program's own, so
// that its window is found again (show raises it instead of opening a second one) and the
// quit can close it. Lives on one thread.
class EdgeAppWindow {
 public:
  // The page's address for one start of Edge: each start may be given a new one (a code that
  // is good once).
  using Address = std::function<Result<std::string>()>;

  EdgeAppWindow(std::string edgePath, Address address, std::string profileDir);
  ~EdgeAppWindow();
  EdgeAppWindow(const EdgeAppWindow&) = delete;
  EdgeAppWindow& operator=(const EdgeAppWindow&) = delete;

  // Restores and raises Edge's open window of the page; starts Edge on a new address when
  // none is open (the user closed it, or it never opened).
  Status show();
  // Asks Edge's windows to close, and ends what is left of its processes after `grace`.
  void close(std::chrono::milliseconds grace);
  // The visible top-level windows of the processes Edge was started with.
  std::vector<HWND> windows() const;

 private:
  std::vector<DWORD> processIds() const;

  std::string edgePath_;
  Address address_;
  std::string profileDir_;
  UniqueHandle job_;
};

}  // namespace tollivan::platform::windows
