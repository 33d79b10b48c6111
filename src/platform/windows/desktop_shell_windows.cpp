// The dashboard's shell on Windows: a hidden window of the program's own with the message loop
// on the main thread, the tray icon, and the page in Edge's app window on the loopback address
// (in the default browser where Edge is not installed). The program carries no WebView2; the
// window is reached through show() and close() of EdgeAppWindow alone, so that a window of
// the program's own could take its place.
#include <windows.h>
// The shell's headers need windows.h's types first.
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app_dirs.h"
#include "platform/desktop_shell.h"
#include "platform/environment.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "platform/windows/edge_window.h"
#include "platform/windows/notification_tray.h"
#include "platform/windows/tray_windows.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

constexpr const wchar_t* kWindowClass = L"TollivanShellWindow";
// Wakes the main thread for the tasks other threads left it.
constexpr UINT kRunTasks = WM_APP + 0x52;
constexpr UINT_PTR kSettleTimer = 1;
// How long the program's own start-up work waits after the window's start.
constexpr UINT kSettleMs = 3000;
// How long Edge gets to close its window at the program's end.
constexpr std::chrono::milliseconds kEdgeCloseGrace{3000};

// Asks the user for a folder in the system's chooser; nullopt when cancelled.
std::optional<std::string> pickFolder(const std::string& title) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(FileOpenDialog), nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    return std::nullopt;
  }
  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(windows::widen(title).c_str());
  std::optional<std::string> chosen;
  if (SUCCEEDED(dialog->Show(nullptr))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = windows::narrow(path);
        CoTaskMemFree(path);
      }
      item->Release();
    }
  }
  dialog->Release();
  return chosen;
}

class Shell final : public DesktopShell {
 public:
  explicit Shell(const DesktopShellSetup& setup) : setup_(setup) {}
  ~Shell() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The hidden window the other threads' tasks and the session's end come to. It is a
  // top-level window, never shown: a message-only window would not hear the session end.
  bool create() {
    static std::once_flag once;
    std::call_once(once, [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = &Shell::procedure;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = kWindowClass;
      RegisterClassExW(&windowClass);
    });
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"tollivan", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, GetModuleHandleW(nullptr), this);
    return window_ != nullptr;
  }

  // The page's events travel through the loopback server's event stream.
  void deliver(const std::string&) override {}

  void show() override {
    post([this] { showNow(); });
  }

  void quit() override {
    post([] { PostQuitMessage(0); });
  }

  std::optional<std::string> chooseFolder(const std::string& title) override {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> chosen = answer->get_future();
    post([this, title, answer] {
      // One chooser at a time: the chooser's own loop runs the next request meanwhile.
      if (choosing_) {
        answer->set_value(std::nullopt);
        return;
      }
      choosing_ = true;
      answer->set_value(pickFolder(title));
      choosing_ = false;
    });
    // The main loop may end before it gets to the chooser: the call then answers nothing
    // rather than holding up the program's end.
    while (chosen.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (ended_) return std::nullopt;
    }
    return chosen.get();
  }

  // The page is served; Edge is looked for once.
  void usePage() {
    if (const auto edge = windows::findEdge(windows::systemEdgePlaces())) {
      const std::string profile = windows::narrow(
          (std::filesystem::path(windows::widen(stateDirectory())) / L"edge-profile").native());
      edge_ = std::make_unique<windows::EdgeAppWindow>(*edge, setup_.loopbackPageAddress, profile);
    } else {
      std::cerr << "tollivan: Microsoft Edge was not found; the dashboard opens in the default "
                   "browser"
                << std::endl;
    }
  }

  // Opens the window at start; the program's own work follows a few seconds later.
  void open() {
    showNow();
    SetTimer(window_, kSettleTimer, kSettleMs, nullptr);
  }

  void startTray() {
    std::vector<std::string> labels;
    for (const TrayItem& item : setup_.trayItems) labels.push_back(item.label);
    tray_ = std::make_unique<windows::Tray>(windows::Tray::Setup{
        .iconPng = setup_.trayIconPng,
        .tooltip = setup_.trayDescription,
        .items = std::move(labels),
        .onItem =
            [this](std::size_t index) {
              if (index < setup_.trayItems.size()) setup_.trayItems[index].activate(*this);
            },
        .onShown =
            [this] {
              if (trace_) std::cerr << "tray: icon added" << std::endl;
            },
    });
    windows::useTrayForNotifications(tray_.get());
    if (!tray_->shown()) {
      std::cerr << "tollivan: the notification area did not take the tray icon yet; it is added "
                   "when the taskbar starts"
                << std::endl;
    }
  }

  // Ends the shell once: the tray goes, the program's work ends while the window still
  // exists, and Edge's window closes unless the session's end closes it anyway.
  void finish(bool closeWindow) {
    if (finished_) return;
    finished_ = true;
    ended_ = true;
    {
      std::lock_guard lock(tasksMu_);
      accepting_ = false;
      tasks_.clear();
    }
    KillTimer(window_, kSettleTimer);
    windows::useTrayForNotifications(nullptr);
    tray_.reset();
    setup_.stopping();
    if (closeWindow && edge_) edge_->close(kEdgeCloseGrace);
  }

 private:
  void post(std::function<void()> task) {
    bool wake = false;
    {
      std::lock_guard lock(tasksMu_);
      if (!accepting_) return;
      wake = tasks_.empty();
      tasks_.push_back(std::move(task));
    }
    if (wake) PostMessageW(window_, kRunTasks, 0, 0);
  }

  void runTasks() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(tasksMu_);
      batch.swap(tasks_);
    }
    for (auto& task : batch) task();
  }

  void showNow() {
    if (finished_) return;
    if (trace_) std::cerr << "window: show" << std::endl;
    if (edge_) {
      const Status shown = edge_->show();
      if (shown) return;
      std::cerr << "tollivan: " << shown.error().text() << "; opening the default browser"
                << std::endl;
    }
    openInDefaultBrowser();
  }

  // Without Edge, the page opens in the user's browser, a new tab each time.
  void openInDefaultBrowser() {
    const Result<std::string> page = setup_.loopbackPageAddress();
    if (!page) {
      std::cerr << "tollivan: " << page.error().text() << std::endl;
      return;
    }
    const std::wstring address = windows::widen(*page);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // No message box of the shell's own when no browser is set up.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = address.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute) && !toldNoBrowser_) {
      toldNoBrowser_ = true;
      std::cerr << "tollivan: no browser opened the dashboard: "
                << windows::systemErrorText(GetLastError()) << std::endl;
    }
  }

  void settle() {
    KillTimer(window_, kSettleTimer);
    if (settled_) return;
    settled_ = true;
    setup_.settled();
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* shell = reinterpret_cast<Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell == nullptr || shell->window_ != window) {
      return DefWindowProcW(window, message, wParam, lParam);
    }
    return shell->handle(message, wParam, lParam);
  }

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case kRunTasks:
        runTasks();
        return 0;
      case WM_TIMER:
        if (wParam == kSettleTimer) settle();
        return 0;
      case WM_CLOSE:
        // A request to end (taskkill without /F closes the program's windows): the program
        // ends as after the quit item, without stopping the server.
        PostQuitMessage(0);
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        // The process may be ended as soon as this returns: the program's work ends here.
        if (wParam) {
          finish(false);
          PostQuitMessage(0);
        }
        return 0;
      default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
  }

  const DesktopShellSetup& setup_;
  HWND window_ = nullptr;
  std::unique_ptr<windows::EdgeAppWindow> edge_;
  std::unique_ptr<windows::Tray> tray_;
  std::mutex tasksMu_;
  std::vector<std::function<void()>> tasks_;  // guarded by tasksMu_
  bool accepting_ = true;                     // guarded by tasksMu_
  std::atomic<bool> ended_{false};
  bool finished_ = false;
  bool settled_ = false;
  bool choosing_ = false;
  bool toldNoBrowser_ = false;
  // TOLLIVAN_BRIDGE_TRACE=1 names each show and the tray icon's coming on standard error, so
  // that a test outside the program can follow them.
  const bool trace_ = getEnv("TOLLIVAN_BRIDGE_TRACE") == "1";
};

// The termination request may come on its own thread after the shell below is gone: it
// reaches the shell only while it exists.
struct Stopper {
  std::mutex lock;
  Shell* shell = nullptr;
};

}  // namespace

int runDesktopShell(const DesktopShellSetup& setup, int, char**) {
  if (!setup.servePageOnLoopback || !setup.loopbackPageAddress) {
    std::cerr << "Error: the window on Windows shows the page over loopback, and none was given"
              << std::endl;
    return 1;
  }
  // The folder chooser is a COM object of the shell's, used on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int code = 0;
  {
    Shell shell(setup);
    if (!shell.create()) {
      std::cerr << "Error: the program's window: " << windows::systemErrorText(GetLastError())
                << std::endl;
      code = 1;
    } else if (auto instance =
                   SingleInstance::acquire(setup.instanceId, [&shell] { shell.show(); })) {
      // A second start shows this window; the shell exists before anyone can ask.
      auto stopper = std::make_shared<Stopper>();
      stopper->shell = &shell;
      onTerminationRequest([stopper] {
        std::lock_guard hold(stopper->lock);
        if (stopper->shell != nullptr) stopper->shell->quit();
      });
      const Status served = setup.servePageOnLoopback();
      if (!served) {
        std::cerr << "Error: " << served.error().text() << std::endl;
        code = 1;
      } else {
        shell.usePage();
        setup.started(shell);
        shell.open();
        shell.startTray();
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
      }
      shell.finish(true);
      {
        std::lock_guard hold(stopper->lock);
        stopper->shell = nullptr;
      }
      instance.reset();
    }
    // Otherwise the running instance shows its window instead.
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}

}  // namespace tollivan::platform
